#pragma once

#include <QWidget>

struct AppContext;

// The main screen, shown while a monitor is connected.
class Index : public QWidget {
    Q_OBJECT
public:
    explicit Index(AppContext &context, QWidget *parent = nullptr);
};
