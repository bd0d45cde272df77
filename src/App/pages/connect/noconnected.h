#pragma once

#include <QWidget>

struct AppContext;

// The connection screen, shown while no monitor is connected.
class NoConnected : public QWidget {
    Q_OBJECT
public:
    explicit NoConnected(AppContext &context, QWidget *parent = nullptr);
};
