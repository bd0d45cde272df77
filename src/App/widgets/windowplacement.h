#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Where the first window of the program goes: its designed size where the screen's available
// area (without panels and docks) holds it together with the window frame, else shrunk to fit,
// and centred in that area. `frame` is the frame the window system draws around the content.
QRect fittedWindowGeometry(QSize designed, const QRect &available, const QMargins &frame = {});

// The smallest size the window may be given on a screen whose available area is `available`:
// `wanted`, but never more than the area can hold with the frame.
QSize fittedMinimumSize(QSize wanted, const QRect &available, const QMargins &frame = {});

// Places `window` (a top-level widget) by fittedWindowGeometry on the screen it will appear on,
// using the frame the window system reports once it has one.
void fitWindowToScreen(QWidget *window, QSize designed, QSize minimum);
