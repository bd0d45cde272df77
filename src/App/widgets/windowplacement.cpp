#include "windowplacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect fittedWindowGeometry(QSize designed, const QRect &available, const QMargins &frame) {
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    const QSize size = designed.boundedTo(room);
    // The frame is centred with the content, so the content sits off-centre by half the
    // difference between the frame's sides.
    const QSize outer = size.grownBy(frame);
    const QPoint topLeft(available.x() + (available.width() - outer.width()) / 2 + frame.left(),
                         available.y() + (available.height() - outer.height()) / 2 + frame.top());
    return QRect(topLeft, size);
}

QSize fittedMinimumSize(QSize wanted, const QRect &available, const QMargins &frame) {
    return wanted.boundedTo(available.size().shrunkBy(frame).expandedTo(QSize(1, 1)));
}

void fitWindowToScreen(QWidget *window, QSize designed, QSize minimum) {
    QScreen *screen = window->screen();
    if (QScreen *underCursor = QGuiApplication::screenAt(QCursor::pos());
        !window->isVisible() && underCursor)
        screen = underCursor;
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Before the window is shown the window system has told nothing about its frame yet.
    const QMargins frame =
        window->isVisible()
            ? QMargins(window->geometry().left() - window->frameGeometry().left(),
                       window->geometry().top() - window->frameGeometry().top(),
                       window->frameGeometry().right() - window->geometry().right(),
                       window->frameGeometry().bottom() - window->geometry().bottom())
            : QMargins();
    window->setMinimumSize(fittedMinimumSize(minimum, available, frame));
    window->setGeometry(fittedWindowGeometry(designed, available, frame));
}
