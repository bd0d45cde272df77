#pragma once

#include "base/timing.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class Slide;

// The notice at the bottom of a window: one message on a dark grey band that floats over the
// content and slides in. There is one per window; a new message replaces the current one.
//
// A confirmation stays a while and slides out by itself. It never takes focus or mouse input,
// so the controls beneath stay usable. An error stays until it is dismissed (its Dismiss button,
// or Escape while the keyboard is in it) or replaced: its text can be selected and copied, with
// the mouse or the keyboard, and only the band itself takes the mouse.
class Snackbar : public QWidget {
    Q_OBJECT

public:
    enum class Kind { Confirmation, Error };

    // The window's notice, created the first time.
    static Snackbar *forWindow(QWidget *window);

    // How long notices stay and slide: the product's figures unless set (tests shorten them).
    static Timing timing();
    static void setTiming(const Timing &timing);

    // Shows `message`: slides in (or stays, if already shown) and, for a confirmation,
    // restarts the stay.
    void showMessage(const QString &message, const Timing &timing, Kind kind = Kind::Confirmation);
    // Slides the notice out now.
    void dismiss();

    QString message() const;
    Kind kind() const { return m_kind; }
    // True from the start of the slide-in to the end of the slide-out.
    bool isShowing() const;

    QLabel *label() const { return m_label; }
    // Shown with errors only.
    QPushButton *dismissButton() const { return m_dismiss; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit Snackbar(QWidget *window);

    void placeInWindow();

    QLabel *m_label;
    QPushButton *m_dismiss;
    // 0: below the window's bottom edge (out of sight), 1: fully shown.
    Slide *m_slide;
    QTimer *m_stay;
    Timing m_timing;
    Kind m_kind = Kind::Confirmation;
};

// Shows `message` as the notice of the window that holds `anyWidgetInWindow` (nothing happens
// for a null widget). The forms without a timing take the durations from Snackbar::timing().
// ksnackbar shows a confirmation, which goes by itself; ksnackbarError an error, which stays
// until dismissed.
void ksnackbar(QWidget *anyWidgetInWindow, const QString &message);
void ksnackbar(QWidget *anyWidgetInWindow, const QString &message, const Timing &timing);
void ksnackbarError(QWidget *anyWidgetInWindow, const QString &message);
void ksnackbarError(QWidget *anyWidgetInWindow, const QString &message, const Timing &timing);
// Slides out the notice of the window that holds `anyWidgetInWindow`, if one is shown: the
// action it spoke of is being tried again.
void dismissNotice(QWidget *anyWidgetInWindow);

// Tells the user that no web browser could be opened for `address`: the address is put on the
// clipboard and shown in the notice, so that it can be opened by hand.
void noticeLinkNotOpened(QWidget *anyWidgetInWindow, const QString &address,
                         const Timing &timing = Snackbar::timing());
