/*
 * Works out where top-level windows go on a screen's available area and applies it. Three pure
 * functions do the arithmetic on content rectangles plus frame margins: fittedWindowGeometry for a
 * fresh placement, fittedMinimumSize for the minimum, and clampedWindowGeometry for pulling an
 * existing rectangle back on the area. windowFrame reads the margins from a shown window.
 * fitWindowToScreen, restoreWindowGeometry and keepWindowOnScreen each pick a screen, set the
 * minimum size first and then the geometry. Before a window is shown its frame counts as zero.
 */
#include "windowplacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect fittedWindowGeometry(QSize designed, const QRect &available, const QMargins &frame) {
    // The room is at least 1x1, so a frame larger than the area never yields an empty or negative
    // size.
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    const QSize size = designed.boundedTo(room);
    // The frame is centred with the content, so the content sits off-centre by half the
    // difference between the frame's sides.
    const QSize outer = size.grownBy(frame);
    // Example: an area of 1920x1080 at the origin, frame 2,30,2,2 and a designed 1200x800 give an
    // outer 1204x832, so the content's corner is (358+2, 124+30) = (360, 154).
    const QPoint topLeft(available.x() + (available.width() - outer.width()) / 2 + frame.left(),
                         available.y() + (available.height() - outer.height()) / 2 + frame.top());
    return QRect(topLeft, size);
}

QSize fittedMinimumSize(QSize wanted, const QRect &available, const QMargins &frame) {
    return wanted.boundedTo(available.size().shrunkBy(frame).expandedTo(QSize(1, 1)));
}

QRect clampedWindowGeometry(const QRect &geometry, const QRect &available, const QMargins &frame,
                            QSize minimum) {
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    // The minimum is bounded by the room as well: on an area smaller than the minimum the room
    // wins, otherwise a shrunk window never goes below the minimum.
    const QSize size = geometry.size().boundedTo(room).expandedTo(minimum.boundedTo(room));
    const QSize outer = size.grownBy(frame);
    const QPoint outerTopLeft = geometry.topLeft() - QPoint(frame.left(), frame.top());
    // Right and bottom first, so that a window larger than the area keeps its title bar and
    // left edge on it.
    const int x =
        qMax(available.left(),
             qMin(outerTopLeft.x(), available.left() + available.width() - outer.width()));
    // Example for x: an area 1920 wide at 0 with no frame puts a 400-wide window asked at x 1800
    // at min(1800, 1520) = 1520; one 2000 wide is first cut to 1920 by the room.
    const int y =
        qMax(available.top(),
             qMin(outerTopLeft.y(), available.top() + available.height() - outer.height()));
    // Adding the frame back turns the clamped frame corner into the content corner that QRect
    // describes.
    return QRect(QPoint(x + frame.left(), y + frame.top()), size);
}

QMargins windowFrame(const QWidget *window) {
    if (!window->isVisible())
        return {};
    // Both rectangles use QRect's inclusive right and bottom, so the differences give the frame's
    // width on each side.
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

void fitWindowToScreen(QWidget *window, QSize designed, QSize minimum) {
    QScreen *screen = window->screen();
    // A window not yet shown goes to the screen under the mouse when there is one; a shown window
    // stays on its own screen.
    if (QScreen *underCursor = QGuiApplication::screenAt(QCursor::pos());
        !window->isVisible() && underCursor)
        screen = underCursor;
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = windowFrame(window);
    // The minimum is set before the geometry, so the geometry set next is not enlarged by an
    // earlier, larger minimum.
    window->setMinimumSize(fittedMinimumSize(minimum, available, frame));
    const QRect placed = fittedWindowGeometry(designed, available, frame);
    if (window->isVisible()) {
        window->setGeometry(placed);
        return;
    }
    // move() places the frame: the window manager keeps the frame's corner where it is asked
    // to be. The content would go there otherwise, with the title bar above the screen.
    window->resize(placed.size());
    window->move(placed.topLeft());
}

bool restoreWindowGeometry(QWidget *window, const QByteArray &saved, QSize minimum) {
    if (saved.isEmpty() || !window->restoreGeometry(saved))
        return false;
    // A maximized or full-screen window is left as restored; only a normal window's rectangle is
    // clamped.
    if (window->isMaximized() || window->isFullScreen())
        return true;
    const QRect restored = window->geometry();
    // The screen is chosen by the restored centre, then by the mouse, then as the primary screen;
    // with none at all the restored geometry stands.
    QScreen *screen = QGuiApplication::screenAt(restored.center());
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return true;
    const QRect available = screen->availableGeometry();
    const QMargins frame = windowFrame(window);
    window->setMinimumSize(fittedMinimumSize(minimum, available, frame));
    const QRect clamped = clampedWindowGeometry(restored, available, frame, minimum);
    // The geometry is set again only when clamping moved or shrank the window.
    if (clamped != restored)
        window->setGeometry(clamped);
    return true;
}

void keepWindowOnScreen(QWidget *window, QSize minimum) {
    QScreen *screen = window->screen();
    if (!screen || window->isMaximized() || window->isFullScreen())
        return;
    const QRect available = screen->availableGeometry();
    // The frame geometry is what is compared, so a title bar above the area also counts as off
    // screen.
    if (available.contains(window->frameGeometry()))
        return;
    const QMargins frame = windowFrame(window);
    window->setMinimumSize(fittedMinimumSize(minimum, available, frame));
    window->setGeometry(clampedWindowGeometry(window->geometry(), available, frame, minimum));
}
