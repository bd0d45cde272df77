#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QByteArray;
class QWidget;

// Where the first window of the program goes: its designed size where the screen's available
// area (without panels and docks) holds it together with the window frame, else shrunk to fit,
// and centred in that area. `frame` is the frame the window system draws around the content.
QRect fittedWindowGeometry(QSize designed, const QRect &available, const QMargins &frame = {});

// The smallest size the window may be given on a screen whose available area is `available`:
// `wanted`, but never more than the area can hold with the frame.
QSize fittedMinimumSize(QSize wanted, const QRect &available, const QMargins &frame = {});

// Where a window whose content was at `geometry` goes on a screen whose available area is
// `available`: where it was when the whole window, frame included, lies on that area; else
// moved onto it by the least distance, and shrunk where it is larger than the area (never below
// `minimum`, unless the area itself is smaller). `frame` is the frame around the content.
QRect clampedWindowGeometry(const QRect &geometry, const QRect &available, const QMargins &frame,
                            QSize minimum);

// The frame the window system draws around `window`, as far as it has told (none before the
// window is shown, or without a window manager).
QMargins windowFrame(const QWidget *window);

// Places `window` (a top-level widget) by fittedWindowGeometry on the screen it will appear on,
// using the frame the window system reports once it has one. Before the window is shown the
// frame is not known: the position given is that of the frame, so that the window system puts
// the title bar, whatever its height, on the screen.
void fitWindowToScreen(QWidget *window, QSize designed, QSize minimum);

// Gives `window` the geometry `saved` (from QWidget::saveGeometry) clamped to the screen it
// falls on now (the one under the mouse if it falls on none): false, and nothing changed, when
// `saved` cannot be read.
bool restoreWindowGeometry(QWidget *window, const QByteArray &saved, QSize minimum);

// Moves and shrinks `window` by clampedWindowGeometry, with its frame, when the frame is not
// wholly on the available area of its screen; nothing when it is. For a window that has been
// shown, once the window system has told its frame.
void keepWindowOnScreen(QWidget *window, QSize minimum);
