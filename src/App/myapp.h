#pragma once

#include <QPointer>
#include <QWidget>

struct AppContext;

// The root view: the connection screen while no monitor is held, the main screen while one
// is; chosen again whenever the state object announces a change. Each build also starts the
// update check.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(AppContext &context, QWidget *parent = nullptr);

    QWidget *current() const { return m_current; }

private:
    void choose();

    AppContext &m_context;
    QPointer<QWidget> m_current;
};
