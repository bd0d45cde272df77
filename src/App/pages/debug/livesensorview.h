#pragma once

#include "screen.h"

class DebugController;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// The live sensor view ("/debug"): the monitor's raw readings as they come in, newest on top,
// the newest tile green for a moment. Closing the screen stops the readings.
class LiveSensorView : public Screen {
    Q_OBJECT
public:
    explicit LiveSensorView(AppContext &context, QWidget *parent = nullptr);

    DebugController *controller() const { return m_controller; }
    QToolButton *refreshButton() const { return m_refresh; }

    // Colours of a tile: the newest one, and every tile once it has faded.
    static inline const QColor newestColor{0xC8, 0xE6, 0xC9};
    static inline const QColor tileColor{0xF5, 0xF8, 0xFA};

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void placeRefresh();

    DebugController *m_controller;
    QStackedLayout *m_stack;
    QWidget *m_waiting;
    QScrollArea *m_scroll;
    QVBoxLayout *m_list;
    QToolButton *m_refresh;
};

// One set of readings: "Updated at: ..." over the readings. Its colour fades from the newest
// colour to the tile colour.
class DebugTile : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    DebugTile(const QString &title, const QList<std::pair<QString, QString>> &readings, bool newest,
              QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QString titleText() const;
    // The readings as the user reads them, one line.
    QString readingsText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QString m_title;
    QString m_readings;
};
