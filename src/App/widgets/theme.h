#pragma once

#include <QColor>
#include <QFont>

class QApplication;
class QWidget;

// The look of the whole tool: colours, font and sizes shared by every screen.
namespace Theme {

// Brand navy: title bars, the tab bar, filled buttons, the focus colour of inputs.
inline constexpr QColor brand{0x03, 0x1D, 0x30};
// Tab items in the navy tab bar.
inline constexpr QColor tabSelected{0x86, 0xD9, 0x71};
inline constexpr QColor tabUnselected{0xFF, 0xFF, 0xFF};
// Background of every page.
inline constexpr QColor pageBackground{0xF5, 0xF8, 0xFA};
// Text and icons drawn on the brand colour.
inline constexpr QColor onBrand{0xFF, 0xFF, 0xFF};
// Body text on the page background, and secondary text (labels, hints, version).
inline constexpr QColor text{0x1B, 0x25, 0x2D};
inline constexpr QColor secondaryText{0x5B, 0x67, 0x70};
// The hint an empty field shows: lighter than a value and italic, still readable on white and on
// a field that cannot be edited.
inline constexpr QColor placeholderText{0x63, 0x6E, 0x77};
// Values shown in a field that cannot be edited, on its greyed background.
inline constexpr QColor readOnlyText{0x5B, 0x67, 0x70};
inline constexpr QColor readOnlyBackground{0xF0, 0xF3, 0xF5};
// Outline of inputs at rest, and the greyed look of disabled controls.
inline constexpr QColor outline{0x9A, 0xA5, 0xAD};
inline constexpr QColor disabled{0xB8, 0xC0, 0xC6};
// Error box: message and icon, and its background (a lighter red at about 10 %): the message
// stays above 4.5:1 on it.
inline constexpr QColor errorBoxText{0xC0, 0x18, 0x3F};
inline constexpr QColor errorBoxBackground{0xE2, 0x1E, 0x4D, 26};
// Check messages shown under a field.
inline constexpr QColor fieldError{0xB0, 0x00, 0x20};
// Notice at the bottom of the window.
inline constexpr QColor noticeBackground{0x32, 0x32, 0x32};
inline constexpr QColor noticeText{0xFF, 0xFF, 0xFF};
// Scroll bars: a grey handle that stands out from its light track (more than 3:1).
inline constexpr QColor scrollTrack{0xE6, 0xEB, 0xEF};
inline constexpr QColor scrollHandle{0x78, 0x85, 0x90};
// Dimmed backdrop behind the drawer (black at 54 %).
inline constexpr QColor backdrop{0x00, 0x00, 0x00, 138};

inline constexpr auto fontFamily = "Roboto";
// Pixel sizes of the texts.
inline constexpr int bodyTextSize = 14;
inline constexpr int titleTextSize = 20;
inline constexpr int labelTextSize = 20;
inline constexpr int hintTextSize = 15;
inline constexpr int smallTextSize = 12;

// Widest area that page content takes, however wide the window.
inline constexpr int maxContentWidth = 1024;
// Height of a title bar.
inline constexpr int titleBarHeight = 56;

// Gives `widget` a text look of its own: `color` for its text in every state but disabled, and
// its font at `pixelSize` (0 keeps the size) and `weight`, in the family it has. The tool's style
// leaves the font and colours of a widget so marked as they are.
void setTextLook(QWidget *widget, const QColor &color, int pixelSize = 0,
                 QFont::Weight weight = QFont::Normal);

} // namespace Theme

// Registers the bundled Roboto fonts and gives the application its style (ToolStyle), palette
// and font. Call once, after the QApplication exists and before the first window is shown.
// Throws std::runtime_error when the bundled fonts cannot be loaded.
void applyTheme(QApplication &app);
