#pragma once

#include "base/timing.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;
class Slide;

// The notice at the bottom of a window: one message on a dark grey band that floats over the
// content, slides in, stays a while and slides out. It never takes focus or mouse input, so
// the controls beneath stay usable. There is one per window; a new message replaces the
// current one.
class Snackbar : public QWidget {
    Q_OBJECT

public:
    // The window's notice, created the first time.
    static Snackbar *forWindow(QWidget *window);

    // How long notices stay and slide: the product's figures unless set (tests shorten them).
    static Timing timing();
    static void setTiming(const Timing &timing);

    // Shows `message`: slides in (or stays, if already shown) and restarts the stay.
    void showMessage(const QString &message, const Timing &timing);

    QString message() const;
    // True from the start of the slide-in to the end of the slide-out.
    bool isShowing() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit Snackbar(QWidget *window);

    void placeInWindow();

    QLabel *m_label;
    // 0: below the window's bottom edge (out of sight), 1: fully shown.
    Slide *m_slide;
    QTimer *m_stay;
    Timing m_timing;
};

// Shows `message` as the notice of the window that holds `anyWidgetInWindow` (nothing happens
// for a null widget). The three-argument form takes the durations from `timing`, the other
// from Snackbar::timing().
void ksnackbar(QWidget *anyWidgetInWindow, const QString &message);
void ksnackbar(QWidget *anyWidgetInWindow, const QString &message, const Timing &timing);

// Tells the user that no web browser could be opened for `address`: the address is put on the
// clipboard and shown in the notice, so that it can be opened by hand.
void noticeLinkNotOpened(QWidget *anyWidgetInWindow, const QString &address,
                         const Timing &timing = Snackbar::timing());
