#pragma once

#include <QWidget>

struct AppContext;
class QVBoxLayout;
class TitleBar;

// The frame of a screen opened as a route: the title bar with a back button that closes the
// screen, and the page below it.
class Screen : public QWidget {
    Q_OBJECT
public:
    Screen(AppContext &context, const QString &title, QWidget *parent = nullptr);

    TitleBar *titleBar() const { return m_titleBar; }
    // The page under the title bar.
    QVBoxLayout *body() const { return m_body; }

    // Closes this screen and reveals the one beneath.
    void closeScreen();

protected:
    AppContext &m_context;

private:
    TitleBar *m_titleBar;
    QVBoxLayout *m_body;
};

// A screen whose content comes with a later release of the tool.
class PlaceholderScreen : public Screen {
    Q_OBJECT
public:
    PlaceholderScreen(AppContext &context, const QString &title, QWidget *parent = nullptr);
};
