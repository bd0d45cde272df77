#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The tool's own icons, drawn as SVG and compiled into the program.
enum class AppIcon {
    DeviceDetails, // glyph U+E800: the device details tab
    Diagnostics,   // glyph U+E801: the diagnose tab
    Menu,          // glyph U+E802: the drawer button
    Configure,     // glyph U+E803: the Configure tab
    LogOut,        // disconnect from the monitor
    Copy,          // copy a text to the clipboard
    Info,          // the information sign of an error box
    Back,          // close a screen, back to the one beneath
};

// The resource path of the icon's drawing (":/icons/....svg").
QString appIconPath(AppIcon which);

// The icon drawn in `color` at any size. When `selectedColor` is valid the icon's "on" state
// (a selected tab, a checked button) is drawn in it. The disabled mode is `color` at 38 %.
QIcon appIcon(AppIcon which, const QColor &color, const QColor &selectedColor = {});

// The drawing at `path` (":/icons/....svg") as it is, in its own colours.
QIcon drawingIcon(const QString &path);

// The product's own icon, for the window and the desktop: drawn at the usual icon sizes. Until
// completeProductIcon() is called it offers the sizes up to 64 pixels only: the window system
// takes every size offered, drawn and converted, as the window is made, and the large ones
// cost more than the rest of the first frame's drawing.
QIcon productIcon();

// Offers the product icon's large size (128 pixels) as well, from now on, and hands the
// application's icon to its windows again: once the first frame is out.
void completeProductIcon();
