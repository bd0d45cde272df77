/*
 * ToolStyle is a QProxyStyle over Fusion that picks out particular widgets by object name, "role"
 * property, class or ancestor and gives them their own sizes and drawing, leaving everything else
 * to Fusion. polish sets fonts, palettes, minimum heights and event filters on a widget, and skips
 * any widget marked with the ownLook property. sizeFromContents, subElementRect and subControlRect
 * give room for the padding and parts, and drawPrimitive, drawControl and drawComplexControl paint
 * into that room. pushButtonLook and toolButtonLook describe a button's look, and both sizing and
 * painting read them, so a button's size and its drawing agree.
 */
#include "toolstyle.h"

#include "icons.h"
#include "theme.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>

#include <optional>

namespace {

// Shades of the brand colour for a filled button under the pointer and while pressed.
constexpr QColor brandHover{0x0B, 0x33, 0x50};
// Also the fill of a checked tool button whose look has a checked text colour and a fill (see
// drawButtonFrame).
constexpr QColor brandPressed{0x15, 0x4A, 0x70};
// A button that deletes (white text on it reads 5.6:1), under the pointer.
constexpr QColor destructiveFill{0xCC, 0x1A, 0x45};
// A destructive floating action uses this both under the pointer and while pressed.
constexpr QColor destructiveHover{0xA8, 0x15, 0x3A};
// The logger's Stop button.
constexpr QColor stopFill{0xD3, 0x2F, 0x2F};
// Hover and pressed shades of the Stop fill. stopFocus is the colour of its focus border.
constexpr QColor stopHover{0xC6, 0x28, 0x28};
constexpr QColor stopPressed{0xB7, 0x1C, 0x1C};
constexpr QColor stopFocus{0x7F, 0x00, 0x00};
// Disabled filled buttons and fields.
constexpr QColor disabledFill{0xDD, 0xE3, 0xE7};
// Text of disabled filled buttons, set as the palette's disabled ButtonText in polish.
constexpr QColor disabledButtonText{0x8A, 0x95, 0x9D};
constexpr QColor disabledBorder{0xD3, 0xD9, 0xDE};
// The update notice's quiet choice.
constexpr QColor dismissText{0x75, 0x75, 0x75};
// Lines of the history table and the track of the sensor life bars.
constexpr QColor tableBorder{0xDD, 0xE3, 0xE7};
// The history table's grid lines, returned through SH_Table_GridLineColor.
constexpr QColor tableGrid{0xEE, 0xF2, 0xF5};
// Rest border of the agreement text field, which does not change colour under the pointer.
constexpr QColor eulaBorder{0xD3, 0xD9, 0xDE};

// Widgets that carry their look in their own font and palette (Theme::setTextLook).
constexpr auto ownLookProperty = "ownLook";
// Set by polish on the labels whose font and palette it gave, so that a changed role resets them.
constexpr auto styledProperty = "toolStyled";

// Keeps the RGB of `color` and replaces its alpha with `alpha` (0–255). For example,
// overlay(brand, 14) is the brand colour at about 5 % opacity, laid over whatever is behind the
// button.
QColor overlay(const QColor &color, int alpha) {
    return QColor(color.red(), color.green(), color.blue(), alpha);
}

// False for a null widget, so callers can pass parentWidget() without checking it first.
bool named(const QWidget *widget, const char *name) {
    return widget && widget->objectName() == QLatin1String(name);
}

// Empty when the widget is null or has no "role" property, and an empty role matches none of the
// roles compared below.
QString roleOf(const QWidget *widget) {
    return widget ? widget->property("role").toString() : QString();
}

// Starts at the parent, so the widget itself never counts. inherits() follows the meta-object
// chain, so subclasses of `className` match too.
bool within(const QWidget *widget, const char *className) {
    for (auto *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w->inherits(className))
            return true;
    return false;
}

// Like within(), but it matches object names of ancestors, starting at the parent.
bool withinNamed(const QWidget *widget, const char *name) {
    for (auto *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (named(w, name))
            return true;
    return false;
}

// How a button is drawn in each state. An invalid colour draws nothing.
struct ButtonLook {
    // The rest colour. An invalid colour, as transparentLook leaves it, draws no background at
    // rest.
    QColor fill;
    QColor hover;
    QColor pressed;
    // The fill while focused. In drawButtonFrame it gives way to the disabled, pressed and checked
    // fills.
    QColor focus;
    QColor border;
    // When valid and the button has focus, this replaces `border`, and its width replaces
    // `borderWidth`.
    QColor focusBorder;
    // Counted in the button's size even when no border colour is drawn, so a focus border that
    // appears later does not change the size.
    int borderWidth = 2;
    int focusBorderWidth = 2;
    // A border that takes the fill's colour in every state.
    bool borderFollowsFill = false;
    // Corner radius in pixels. The fill's inner rectangle uses it minus the border width, never
    // below 0.
    qreal radius = 4;
    // Room between the border and the label. Both sizeFromContents and drawControl use it, so the
    // measured and the drawn label room match.
    QMargins padding{18, 7, 18, 7};
    // Around a tool button's label, when it differs from the padding.
    std::optional<QMargins> labelPadding;
    // The least content height before padding and border are added.
    int minContentHeight = 20;
    QColor text;
    QColor disabledText;
    // Used only when valid. Otherwise a disabled button keeps its rest fill.
    QColor disabledFill;
    // drawControl draws only the button's text itself, left-aligned and centred vertically, and
    // skips the common label drawing.
    bool alignLeft = false;
    // 0 keeps the widget's current font size (see setFontLook).
    int pixelSize = 0;
    // Medium weight when true, Normal when false. setFontLook always sets one of the two.
    bool medium = true;
    // A tab's line under it, coloured while checked.
    int underline = 0;
    // Text colour while checked. When it is valid and the look has a fill, a checked button is
    // also filled with brandPressed.
    QColor checkedText;
};

// Brand fill. Because the border follows the fill, the 2 border pixels look like fill at rest and
// become the tabSelected colour only on focus.
ButtonLook filledLook() {
    ButtonLook look;
    look.fill = Theme::brand;
    look.hover = brandHover;
    look.pressed = brandPressed;
    look.borderFollowsFill = true;
    look.focusBorder = Theme::tabSelected;
    look.text = Theme::onBrand;
    look.disabledText = disabledButtonText;
    look.disabledFill = disabledFill;
    return look;
}

// No fill or border at rest. Hover, focus and pressed lay `on` at the given alphas. For example,
// (text, brand, 14, 26, 40) gives the brand colour at alpha 14, 26 and 40 for the three states.
ButtonLook transparentLook(const QColor &text, const QColor &on, int hover, int focus,
                           int pressed) {
    ButtonLook look;
    look.hover = overlay(on, hover);
    look.focus = overlay(on, focus);
    look.pressed = overlay(on, pressed);
    look.text = text;
    look.disabledText = Theme::disabled;
    return look;
}

// Checked in order and the first match wins. Object names come before the update dialog, role and
// flat checks, so a named button keeps its named look wherever it sits.
ButtonLook pushButtonLook(const QWidget *widget) {
    const auto *button = qobject_cast<const QPushButton *>(widget);
    if (named(widget, "drawerEntry")) {
        ButtonLook look = transparentLook(Theme::text, Theme::brand, 14, 26, 40);
        // No border at all, so entries sit edge to edge and focus shows only through the tinted
        // fill.
        look.borderWidth = look.focusBorderWidth = 0;
        look.radius = 0;
        look.padding = QMargins(24, 16, 24, 16);
        look.alignLeft = true;
        look.pixelSize = Theme::bodyTextSize;
        return look;
    }
    if (named(widget, "settingsTitleButton")) {
        ButtonLook look = transparentLook(Theme::onBrand, Qt::white, 30, 46, 64);
        look.borderWidth = look.focusBorderWidth = 0;
        look.padding = QMargins(8, 6, 8, 6);
        look.minContentHeight = 0;
        look.pixelSize = Theme::titleTextSize;
        // A disabled title button keeps the on-brand text, since the grey disabled colour would
        // sit on navy.
        look.disabledText = Theme::onBrand;
        return look;
    }
    if (named(widget, "dismissNotice")) {
        ButtonLook look = transparentLook(Theme::noticeText, Qt::white, 31, 0, 0);
        // Only hover tints the button. The 1-pixel outline in the notice text colour stays the
        // same at rest and on focus.
        look.focus = look.pressed = QColor();
        look.border = Theme::noticeText;
        look.focusBorder = Theme::noticeText;
        look.borderWidth = 1;
        look.padding = QMargins(14, 6, 14, 6);
        return look;
    }
    // Text-only brand buttons inside the update dialog, with a brand focus border of the default
    // width.
    if (withinNamed(widget, "updateDialog")) {
        ButtonLook look = transparentLook(Theme::brand, Theme::brand, 18, 30, 44);
        look.focusBorder = Theme::brand;
        look.padding = QMargins(10, 6, 10, 6);
        if (named(widget, "updateDismiss"))
            look.text = dismissText;
        return look;
    }
    // Matched by role, so any push button with role "stop" gets these colours.
    if (roleOf(widget) == QLatin1String("stop")) {
        ButtonLook look = filledLook();
        look.fill = stopFill;
        look.hover = stopHover;
        look.pressed = stopPressed;
        // Room for the focus border counts in its size, so that it keeps its height.
        look.borderFollowsFill = false;
        look.borderWidth = 2;
        look.focusBorder = stopFocus;
        look.padding = QMargins(10, 10, 10, 10);
        look.text = Qt::white;
        look.pixelSize = Theme::hintTextSize;
        return look;
    }
    // The default for every push button not matched above, unless it is flat.
    ButtonLook look = filledLook();
    if (named(widget, "floatingAction")) {
        look.radius = 20;
        look.padding = QMargins(22, 9, 22, 9);
        look.minContentHeight = 18;
        // Read whenever a look is built, so the red fill follows the property at each size query
        // and paint.
        if (widget->property("destructive").toBool()) {
            look.fill = destructiveFill;
            look.hover = look.pressed = destructiveHover;
        }
        return look;
    }
    if (button && button->isFlat()) {
        // Pressed uses the same alpha (18) as hover. The padding is the filled look's, so flat and
        // filled buttons size alike.
        ButtonLook flat = transparentLook(Theme::brand, Theme::brand, 18, 30, 18);
        flat.padding = look.padding;
        return flat;
    }
    return look;
}

// Tool buttons with a look of their own; others are drawn as Fusion draws them.
bool toolButtonLook(const QWidget *widget, ButtonLook &look) {
    // Returns false for tool buttons with no look here, and callers then fall back to Fusion for
    // both size and drawing.
    if (named(widget, "indexTab")) {
        look = transparentLook(Theme::tabUnselected, Qt::white, 20, 36, 48);
        look.borderWidth = look.focusBorderWidth = 0;
        look.radius = 0;
        look.padding = QMargins(12, 8, 12, 8);
        // The label's room reaches 3 pixels further down than the tab's size counts.
        look.labelPadding = QMargins(12, 8, 12, 5);
        look.minContentHeight = 0;
        // sizeFromContents adds these 3 pixels to the tab's height, and drawComplexControl takes
        // them off the label room.
        look.underline = 3;
        look.checkedText = Theme::tabSelected;
        look.pixelSize = Theme::bodyTextSize;
        return true;
    }
    if (named(widget, "refreshButton") || named(widget, "floatingMenuButton")) {
        look = filledLook();
        // Half the shorter side makes the button round. For example, 48×40 gives a radius of 20.
        // The radius is read at each call, so it follows resizes.
        look.radius = qMin(widget->width(), widget->height()) / 2.0;
        look.padding = QMargins();
        look.minContentHeight = 0;
        if (named(widget, "refreshButton")) {
            // No border at rest but a 3-pixel focus ring. Its size does not count the ring,
            // because sizeFromContents adds no border for tool buttons.
            look.borderFollowsFill = false;
            look.borderWidth = 0;
            look.focusBorderWidth = 3;
            // A pressed refresh button looks the same as a hovered one.
            look.pressed = look.hover;
        } else {
            // With a checked text colour and a fill, the checked (menu open) state fills with
            // brandPressed.
            look.checkedText = Theme::onBrand;
        }
        return true;
    }
    if (named(widget, "copyButton")) {
        look = transparentLook(Theme::text, Theme::brand, 18, 34, 48);
        look.borderWidth = look.focusBorderWidth = 0;
        look.radius = 16;
        look.padding = QMargins();
        look.minContentHeight = 0;
        return true;
    }
    // Any other tool button under a TitleBar, as iconButton makes them. It comes after the name
    // checks, so a named button in a bar keeps its own look.
    if (within(widget, "TitleBar")) {
        look = transparentLook(Theme::onBrand, Qt::white, 30, 46, 64);
        look.borderWidth = look.focusBorderWidth = 0;
        look.radius = 20;
        look.padding = QMargins(8, 8, 8, 8);
        look.minContentHeight = 0;
        return true;
    }
    return false;
}

// Draws the background and border of a button in `option`'s state; returns the text colour.
QColor drawButtonFrame(QPainter *painter, const QStyleOption *option, const ButtonLook &look,
                       bool checked) {
    // Focus, hover and press count only on an enabled button. A disabled button always draws its
    // disabled or rest look.
    const QStyle::State state = option->state;
    const bool enabled = state & QStyle::State_Enabled;
    const bool focused = enabled && (state & QStyle::State_HasFocus);
    const bool hovered = enabled && (state & QStyle::State_MouseOver);
    const bool pressed = enabled && (state & QStyle::State_Sunken);

    // Priority: disabled, pressed, checked, focused, hovered, rest. Each applies only when its
    // colour is valid. For example, the dismiss notice has no pressed or focus fill, so while
    // pressed under the pointer it shows its hover fill.
    QColor fill = look.fill;
    if (!enabled && look.disabledFill.isValid())
        fill = look.disabledFill;
    else if (pressed && look.pressed.isValid())
        fill = look.pressed;
    else if (checked && look.checkedText.isValid() && look.fill.isValid())
        fill = brandPressed;
    else if (focused && look.focus.isValid())
        fill = look.focus;
    else if (hovered && look.hover.isValid())
        fill = look.hover;

    // With borderFollowsFill the border changes along with the fill (hovered, pressed, disabled),
    // so it never shows as a separate edge.
    QColor border = look.borderFollowsFill ? fill : look.border;
    int borderWidth = look.borderWidth;
    // The focus border replaces both colour and width. For example, the refresh button goes from
    // width 0 to a 3-pixel ring.
    if (focused && look.focusBorder.isValid()) {
        border = look.focusBorder;
        borderWidth = look.focusBorderWidth;
    }

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QRectF outer = QRectF(option->rect);
    QPainterPath inside;
    // The fill area is inset by the border width, and its corner radius shrinks by the same
    // amount, clamped at 0.
    if (border.isValid() && border.alpha() > 0 && borderWidth > 0) {
        const qreal inset = borderWidth;
        QPainterPath ring;
        ring.addRoundedRect(outer, look.radius, look.radius);
        inside.addRoundedRect(outer.adjusted(inset, inset, -inset, -inset),
                              qMax<qreal>(0, look.radius - inset),
                              qMax<qreal>(0, look.radius - inset));
        painter->setBrush(border);
        // Under an opaque fill the border is drawn whole: a ring cut out of it would leave a
        // light seam where the two smoothed edges meet.
        const bool opaqueFill = fill.isValid() && fill.alpha() == 255;
        painter->drawPath(opaqueFill ? ring : ring.subtracted(inside));
    } else {
        // Without a visible border the fill covers the whole rectangle with the full radius.
        inside.addRoundedRect(outer, look.radius, look.radius);
    }
    if (fill.isValid() && fill.alpha() > 0) {
        painter->setBrush(fill);
        painter->drawPath(inside);
    }
    // bottom() is the last pixel row, hence the +1. For a rectangle at y 0 and 40 high, a 3-pixel
    // underline covers rows 37 to 39. Unchecked, it is filled with transparent, which paints
    // nothing visible.
    if (look.underline > 0) {
        painter->fillRect(QRect(option->rect.left(), option->rect.bottom() - look.underline + 1,
                                option->rect.width(), look.underline),
                          checked ? look.checkedText : QColor(Qt::transparent));
    }
    painter->restore();

    // Text colour priority matches the fill: disabled, then checked (when set), then the rest text
    // colour.
    if (!enabled)
        return look.disabledText;
    if (checked && look.checkedText.isValid())
        return look.checkedText;
    return look.text;
}

// An outlined white field: line edits, drop-downs, text areas.
void drawField(QPainter *painter, const QStyleOption *option, qreal radius,
               const QColor &restBorder = Theme::outline, bool hoverable = true) {
    // Border choice: disabled grey at 1 px, focused brand at 2 px, hovered text colour at 1 px,
    // otherwise `restBorder` at 1 px. Hover counts only when `hoverable` is set.
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool focused = enabled && (option->state & QStyle::State_HasFocus);
    const bool hovered = enabled && hoverable && (option->state & QStyle::State_MouseOver);
    QColor border = restBorder;
    qreal width = 1;
    if (!enabled) {
        border = disabledBorder;
    } else if (focused) {
        border = Theme::brand;
        width = 2;
    } else if (hovered) {
        border = Theme::text;
    }
    // The inside takes the palette's Base colour, from the Disabled group when the field is
    // disabled.
    const QColor fill =
        option->palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Base);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(border);
    const QRectF outer(option->rect);
    QPainterPath ring;
    ring.addRoundedRect(outer, radius, radius);
    QPainterPath inner;
    inner.addRoundedRect(outer.adjusted(width, width, -width, -width), radius - width,
                         radius - width);
    // The border ring is cut out around the inside, so the border and the fill never overlap.
    painter->drawPath(ring.subtracted(inner));
    painter->setBrush(fill);
    painter->drawPath(inner);
    painter->restore();
}

// Checked and partially checked (NoChange) both draw the filled box with the check mark. Hover or
// focus turns the outline of an unchecked box to brand. A disabled box is grey whatever its state.
void drawCheckIndicator(QPainter *painter, const QStyleOption *option) {
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool on = option->state & (QStyle::State_On | QStyle::State_NoChange);
    const bool lit =
        enabled && (option->state & (QStyle::State_MouseOver | QStyle::State_HasFocus));
    // On whole pixels, so that the border reads as sharp as a drawn line.
    const QRectF box(option->rect);
    QColor border = lit ? Theme::brand : Theme::secondaryText;
    QColor fill = Qt::white;
    if (on) {
        border = fill = Theme::brand;
    }
    if (!enabled) {
        border = Theme::disabled;
        fill = on ? Theme::disabled : QColor(0xF0, 0xF3, 0xF5);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(border);
    // A 2-pixel border, drawn as the outer rounded box with the fill laid over it 2 pixels in.
    painter->drawRoundedRect(box, 3, 3);
    painter->setBrush(fill);
    painter->drawRoundedRect(box.adjusted(2, 2, -2, -2), 1.5, 1.5);
    if (on) {
        // Loaded once, on the first checked box drawn, and shared by every later paint.
        static const QIcon check = drawingIcon(QStringLiteral(":/icons/check.svg"));
        check.paint(painter, option->rect.adjusted(2, 2, -2, -2));
    }
    painter->restore();
}

bool isFramedTextArea(const QWidget *widget) {
    return qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QTextEdit *>(widget);
}

// Matched by object name. The header and the table's children are recognised through their
// parentWidget().
bool isHistoryTable(const QWidget *widget) {
    return named(widget, "historyTable");
}

// A line edit that draws its own frame; those inside drop-downs and spin boxes do not.
bool isStandaloneLineEdit(const QWidget *widget) {
    // Line edits inside drop-downs and spin boxes are left to their parent control's frame and
    // sizing.
    return qobject_cast<const QLineEdit *>(widget) && !within(widget, "QComboBox") &&
           !within(widget, "QAbstractSpinBox");
}

// Sets `widget`'s font size and weight, keeping the family it has.
void setFontLook(QWidget *widget, int pixelSize, bool medium) {
    // The weight is always set, so a call with pixelSize 0 still changes the weight. The history
    // header uses this to become Medium at its current size.
    QFont font = widget->font();
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    font.setWeight(medium ? QFont::Medium : QFont::Normal);
    widget->setFont(font);
}

// Active and Inactive always get `color`. Disabled is set only when given, otherwise it keeps the
// palette's entry.
void setTextColour(QWidget *widget, QPalette::ColorRole role, const QColor &color,
                   const QColor &disabled = QColor()) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    if (disabled.isValid())
        palette.setColor(QPalette::Disabled, role, disabled);
    widget->setPalette(palette);
}

struct LabelLook {
    QColor color;
    int pixelSize = 0;
    bool medium = false;
};

// Roles are tested before object names, and the first match wins. A field label's colour reads its
// "focused" property when polish runs, so it follows that property only as often as the label is
// polished again.
bool labelLook(const QLabel *label, LabelLook &look) {
    const QString role = roleOf(label);
    if (role == QLatin1String("fieldLabel")) {
        look = {label->property("focused").toBool() ? Theme::brand : Theme::secondaryText,
                Theme::labelTextSize, false};
    } else if (role == QLatin1String("fieldError") || role == QLatin1String("dangerNote")) {
        look = {Theme::fieldError, Theme::smallTextSize, false};
    } else if (role == QLatin1String("featureWarning")) {
        look = {Theme::secondaryText, Theme::smallTextSize, false};
    } else if (role == QLatin1String("pageHeading")) {
        // The only label size here not taken from Theme.
        look = {Theme::text, 22, true};
    } else if (role == QLatin1String("sectionHeading")) {
        look = {Theme::text, Theme::titleTextSize, true};
    } else if (named(label, "titleBarTitle")) {
        look = {Theme::onBrand, Theme::titleTextSize, true};
    } else if (named(label, "drawerVersion")) {
        look = {Theme::secondaryText, Theme::smallTextSize, false};
    } else if (named(label, "historyEmpty") || named(label, "updateMessage")) {
        look = {Theme::secondaryText, Theme::hintTextSize, false};
    } else if (named(label, "updateTitle")) {
        look = {Theme::text, Theme::titleTextSize, true};
    } else {
        return false;
    }
    return true;
}

// Without autofill the Window colour set here would not be painted behind the children.
void fillBackground(QWidget *widget, const QColor &color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Italic while the field shows its placeholder, so that the hint never reads as a value.
void followPlaceholder(QLineEdit *edit) {
    // An empty field with no placeholder stays upright. The early return avoids setting the same
    // font again on every keystroke.
    const bool hint = edit->text().isEmpty() && !edit->placeholderText().isEmpty();
    if (edit->font().italic() == hint)
        return;
    QFont font = edit->font();
    font.setItalic(hint);
    edit->setFont(font);
}

} // namespace

// QProxyStyle owns the Fusion style it is given and passes to it everything this class does not
// handle.
ToolStyle::ToolStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("toolStyle"));
}

// The base polish runs first. After the ownLook check, the first branch that matches the widget's
// kind handles it and returns.
void ToolStyle::polish(QWidget *widget) {
    QProxyStyle::polish(widget);
    if (!widget || widget->property(ownLookProperty).toBool())
        return;

    if (auto *label = qobject_cast<QLabel *>(widget)) {
        LabelLook look;
        if (labelLook(label, look)) {
            setFontLook(label, look.pixelSize, look.medium);
            // Only field labels get a disabled text colour. Other styled labels keep the palette's
            // disabled entry.
            setTextColour(label, QPalette::WindowText, look.color,
                          roleOf(label) == QLatin1String("fieldLabel") ? Theme::disabled
                                                                       : QColor());
            if (named(label, "drawerVersion")) {
                // 16 pixels around the text, 27 before it.
                label->setMargin(16);
                label->setIndent(11);
            }
            // The mark lets a later polish reset a label that no longer matches any label look.
            label->setProperty(styledProperty, true);
        } else if (label->property(styledProperty).toBool()) {
            // A label that was styled before but now matches no look goes back to a default
            // palette and font, and loses the mark.
            label->setPalette(QPalette());
            label->setFont(QFont());
            label->setProperty(styledProperty, false);
        }
        return;
    }

    // Every push button is styled, since pushButtonLook always returns a look.
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        const ButtonLook look = pushButtonLook(button);
        setFontLook(button, look.pixelSize, look.medium);
        setTextColour(button, QPalette::ButtonText, look.text, look.disabledText);
        // Its least height, as the padding and border make it, kept however tight the layout.
        button->setMinimumHeight(qMax(look.minContentHeight, button->fontMetrics().height()) +
                                 look.padding.top() + look.padding.bottom() + 2 * look.borderWidth);
        return;
    }
    if (auto *tool = qobject_cast<QToolButton *>(widget)) {
        ButtonLook look;
        // Among the tool button looks, only index tabs set a pixel size, so only they get a font
        // here.
        if (toolButtonLook(tool, look) && look.pixelSize > 0)
            setFontLook(tool, look.pixelSize, look.medium);
        return;
    }

    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        // Without WA_Hover the edit gets no MouseOver state, and drawField would never show its
        // hover border.
        widget->setAttribute(Qt::WA_Hover);
        // Spin box edits are skipped here because the spin box branch below sets the spin box's
        // own font.
        if (isStandaloneLineEdit(edit) || within(edit, "QComboBox")) {
            setFontLook(edit, Theme::hintTextSize, false);
        }
        // polish can run more than once on a widget. The property makes sure textChanged is
        // connected only once.
        if (!edit->property("placeholderFollowed").toBool()) {
            edit->setProperty("placeholderFollowed", true);
            connect(edit, &QLineEdit::textChanged, edit, [edit] { followPlaceholder(edit); });
        }
        // Sets the italic state at once, for text or a placeholder already present when the edit
        // is polished.
        followPlaceholder(edit);
        return;
    }
    if (qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)) {
        setFontLook(widget, Theme::hintTextSize, false);
        return;
    }
    // The event filter redraws the frame on focus changes, since the frame's border shows focus.
    if (isFramedTextArea(widget)) {
        widget->setAttribute(Qt::WA_Hover);
        widget->installEventFilter(this);
        if (named(widget, "eulaText")) {
            setFontLook(widget, Theme::bodyTextSize, false);
        } else {
            // Agreement text is body size, and other text areas hint size.
            setFontLook(widget, Theme::hintTextSize, false);
        }
        return;
    }
    if (isHistoryTable(widget)) {
        // Filtered for the same focus-change redraw as text areas.
        widget->installEventFilter(this);
        return;
    }
    if (auto *header = qobject_cast<QHeaderView *>(widget);
        header && isHistoryTable(header->parentWidget())) {
        setFontLook(header, 0, true);
        // Header text in the secondary text colour, set on ButtonText.
        setTextColour(header, QPalette::ButtonText, Theme::secondaryText);
        return;
    }
    if (widget->inherits("TitleBar")) {
        // A TitleBar subclass matches too, because inherits() follows the class chain.
        fillBackground(widget, Theme::brand);
        return;
    }
    if (named(widget, "drawerPanel")) {
        fillBackground(widget, Qt::white);
        return;
    }
    if (named(widget, "updateCard")) {
        // eventFilter paints this card itself as a white rounded rectangle.
        widget->installEventFilter(this);
        return;
    }
    if (auto *frame = qobject_cast<QFrame *>(widget);
        frame && roleOf(frame) == QLatin1String("divider")) {
        QPalette palette = frame->palette();
        // Every role a frame line may be drawn with is set, so the divider shows in the outline
        // colour whatever its shadow setting.
        for (auto role : {QPalette::WindowText, QPalette::Light, QPalette::Dark, QPalette::Mid})
            palette.setColor(role, Theme::outline);
        frame->setPalette(palette);
    }
}

// The filter comes off the same kinds of widget polish installed it on, matched by the same tests.
void ToolStyle::unpolish(QWidget *widget) {
    if (widget &&
        (isFramedTextArea(widget) || isHistoryTable(widget) || named(widget, "updateCard")))
        widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

// Events for anything but a widget go straight to the base class.
bool ToolStyle::eventFilter(QObject *watched, QEvent *event) {
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return QProxyStyle::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // The outline shows the focus: draw it again.
        widget->update();
    } else if (event->type() == QEvent::Paint && named(widget, "updateCard")) {
        // Paints the card white with 8-pixel corners and returns true, so the card's own paint
        // handling does not run for this event.
        QPainter painter(widget);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(widget->rect()), 8, 8);
        return true;
    }
    return QProxyStyle::eventFilter(watched, event);
}

// Fixed sizes for scroll bars, check boxes and tooltips, plus frame widths for the fields this
// style draws. The frame widths must match the insets in drawField and subElementRect.
int ToolStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                           const QWidget *widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return 12;
    case PM_ScrollBarSliderMin:
        return 32;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return 18;
    case PM_CheckBoxLabelSpacing:
        return 10;
    case PM_ToolTipLabelFrameWidth:
        return 4;
    case PM_DefaultFrameWidth:
        // Checked before the general text-area case, so the agreement text gets 13 and not 5.
        if (named(widget, "eulaText"))
            return 13;
        if (isFramedTextArea(widget))
            return 5;
        if (isHistoryTable(widget))
            return 1;
        if (isStandaloneLineEdit(widget))
            return 1;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// The grid colour is passed back as its packed RGBA value in the int result.
int ToolStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                         QStyleHintReturn *returnData) const {
    switch (hint) {
    case SH_Table_GridLineColor:
        if (isHistoryTable(widget))
            return int(tableGrid.rgba());
        break;
    case SH_ComboBox_Popup:
        // 0 asks for a plain list drop-down rather than a menu-style popup over the current item.
        return 0;
    case SH_ScrollBar_Transient:
        // Scroll bars stay visible at their full width instead of appearing only while scrolling.
        return 0;
    default:
        break;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// The sizes here add room for the padding and parts that the drawing methods below leave around
// the contents.
QSize ToolStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                  const QWidget *widget) const {
    switch (type) {
    case CT_PushButton: {
        // Contents plus padding plus border on each side. For example, a 60×17 label in the
        // default filled look gives 60 + 18 + 18 + 4 = 100 wide and max(17, 20) + 7 + 7 + 4 = 38
        // high.
        const ButtonLook look = pushButtonLook(widget);
        const int border = 2 * look.borderWidth;
        return QSize(size.width() + look.padding.left() + look.padding.right() + border,
                     qMax(size.height(), look.minContentHeight) + look.padding.top() +
                         look.padding.bottom() + border);
    }
    // No border is added for tool buttons. An index tab with 50×17 contents becomes 74 wide and 17
    // + 8 + 8 + 3 = 36 high.
    case CT_ToolButton: {
        ButtonLook look;
        if (!toolButtonLook(widget, look))
            break;
        return QSize(size.width() + look.padding.left() + look.padding.right(),
                     size.height() + look.padding.top() + look.padding.bottom() + look.underline);
    }
    case CT_LineEdit:
        // 22 = 11 + 11 and 18 = 9 + 9, the insets SE_LineEditContents takes back off.
        if (isStandaloneLineEdit(widget))
            return size + QSize(22, 18);
        break;
    case CT_ComboBox:
        // Every combo box gets the text margins plus the 30-pixel arrow strip from subControlRect.
        return size + QSize(22 + 30, 18);
    case CT_HeaderSection:
        // The header asks with no contents size: its text is in the option.
        if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
            header && widget && isHistoryTable(widget->parentWidget())) {
            const QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
            // The text with the header's margins, and 15 pixels more on each side.
            const int margin = pixelMetric(PM_HeaderMargin, option, widget);
            // For a header text 80 pixels wide and a margin of m, the section is 80 + 2m + 30
            // wide. The 30 is the two 15-pixel insets of SE_HeaderLabel.
            return QSize(header->fontMetrics.size(0, header->text).width() + 2 * margin + 30,
                         base.height());
        }
        break;
    case CT_CheckBox: {
        // The box, the room after it (even with no text beside it, as when a label of its own
        // follows), then the text; as tall as the taller of box and text.
        const int box = pixelMetric(PM_IndicatorWidth, option, widget);
        // For example, a 40×17 text gives 18 + 10 + 40 = 68 wide and max(18, 17) = 18 high.
        return QSize(box + pixelMetric(PM_CheckBoxLabelSpacing, option, widget) + size.width(),
                     qMax(pixelMetric(PM_IndicatorHeight, option, widget), size.height()));
    }
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect ToolStyle::subElementRect(SubElement element, const QStyleOption *option,
                                const QWidget *widget) const {
    switch (element) {
    case SE_LineEditContents:
        if (isStandaloneLineEdit(widget))
            return option->rect.adjusted(11, 9, -11, -9);
        break;
    case SE_HeaderLabel:
        if (widget && isHistoryTable(widget->parentWidget()))
            return option->rect.adjusted(15, 0, -15, 0);
        break;
    case SE_CheckBoxContents: {
        // The text starts the label spacing after the box's last pixel column.
        const QRect box = subElementRect(SE_CheckBoxIndicator, option, widget);
        const int spacing = pixelMetric(PM_CheckBoxLabelSpacing, option, widget);
        const QRect r = option->rect;
        // visualRect mirrors the text's room for right-to-left layouts.
        return QStyle::visualRect(option->direction, r,
                                  QRect(box.x() + box.width() + spacing, r.y(),
                                        r.width() - box.width() - spacing, r.height()));
    }
    case SE_ShapedFrameContents:
        // The agreement's text keeps more room at its sides than above and below.
        if (named(widget, "eulaText"))
            return option->rect.adjusted(19, 13, -19, -13);
        break;
    default:
        break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect ToolStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                SubControl subControl, const QWidget *widget) const {
    if (control == CC_ComboBox) {
        const QRect r = option->rect;
        // A 30-pixel strip at the right, 1 pixel in from the top and the bottom. In a 200×40 box
        // starting at 0, right() is 199, so the arrow starts at x 169.
        const QRect arrow(r.right() - 30, r.top() + 1, 30, r.height() - 2);
        switch (subControl) {
        case SC_ComboBoxFrame:
        case SC_ComboBoxListBoxPopup:
            // The frame and the popup area take the whole box.
            return r;
        case SC_ComboBoxArrow:
            return arrow;
        case SC_ComboBoxEditField: {
            // The label is drawn a pixel inside this: the text starts 11 pixels in.
            const QRect contents = r.adjusted(10, 9, -11, -9);
            // In that 200×40 example the field starts at (10, 9), is 22 high, and runs up to the
            // arrow, 159 wide.
            return QRect(contents.left(), contents.top(), arrow.left() - contents.left(),
                         contents.height());
        }
        default:
            break;
        }
    }
    if (control == CC_ScrollBar) {
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            const QRect r = bar->rect;
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const int length = horizontal ? r.width() : r.height();
            // The range and the products are 64-bit, so wide ranges multiplied by the length do
            // not overflow an int.
            const qint64 range = qint64(bar->maximum) - bar->minimum;
            int handle = length;
            // The handle is pageStep / (range + pageStep) of the track, at least 32 pixels and at
            // most the whole track. For a 300-pixel track, range 200 and page 100 give 100 pixels;
            // range 900 gives 30, raised to 32. An empty range fills the whole track.
            if (range > 0)
                handle = int(qMax<qint64>(32, qint64(bar->pageStep) * length /
                                                  (range + qMax(1, bar->pageStep))));
            handle = qMin(handle, length);
            // Maps the current position into the track length left over after the handle.
            const int start = sliderPositionFromValue(
                bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown);
            auto span = [&](int from, int extent) {
                return horizontal ? QRect(r.x() + from, r.y(), extent, r.height())
                                  : QRect(r.x(), r.y() + from, r.width(), extent);
            };
            switch (subControl) {
            case SC_ScrollBarGroove:
                return r;
            // No arrow buttons: the track covers the whole bar.
            case SC_ScrollBarAddLine:
            case SC_ScrollBarSubLine:
                return QRect();
            case SC_ScrollBarSlider:
                return span(start, handle);
            // The page areas are the parts of the track before and after the handle.
            case SC_ScrollBarSubPage:
                return span(0, start);
            case SC_ScrollBarAddPage:
                return span(start + handle, length - start - handle);
            default:
                break;
            }
        }
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

void ToolStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                              QPainter *painter, const QWidget *widget) const {
    switch (element) {
    case PE_PanelLineEdit:
        // A standalone edit gets the whole field, border and inside, from its panel. The frame
        // primitive below is then skipped so no second border is drawn.
        if (isStandaloneLineEdit(widget)) {
            drawField(painter, option, 4);
            return;
        }
        break;
    case PE_FrameLineEdit:
        if (isStandaloneLineEdit(widget))
            return;
        break;
    case PE_Frame:
        if (named(widget, "eulaText")) {
            drawField(painter, option, 5, eulaBorder, false);
            return;
        }
        if (isFramedTextArea(widget)) {
            drawField(painter, option, 4);
            return;
        }
        if (isHistoryTable(widget)) {
            QStyleOption plain(*option);
            // The table's frame never shows focus or hover and always looks enabled, keeping its
            // rest border.
            plain.state &= ~(State_HasFocus | State_MouseOver);
            plain.state |= State_Enabled;
            drawField(painter, &plain, 4, tableBorder, false);
            return;
        }
        break;
    case PE_FrameFocusRect:
        // No dotted focus rectangle in the history table or in its children, such as the header
        // and cells.
        if (isHistoryTable(widget) || (widget && isHistoryTable(widget->parentWidget())))
            return;
        break;
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
        // Both check box and item-view check indicators use the same box, so table check marks
        // match check boxes.
        drawCheckIndicator(painter, option);
        return;
    case PE_PanelTipLabel:
        // A plain tooltip background with no border.
        painter->fillRect(option->rect, option->palette.color(QPalette::ToolTipBase));
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ToolStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                            const QWidget *widget) const {
    switch (element) {
    case CE_PushButton:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            // Draws the frame, then the label in the rectangle left after the padding and border.
            // Push buttons always pass unchecked, so they never take the checked fill.
            const ButtonLook look = pushButtonLook(widget);
            const QColor text = drawButtonFrame(painter, option, look, false);
            const int border = look.borderWidth;
            const QRect contents = option->rect.marginsRemoved(
                look.padding + QMargins(border, border, border, border));
            if (look.alignLeft) {
                painter->save();
                painter->setPen(text);
                painter->drawText(contents, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                                  button->text);
                painter->restore();
            } else {
                // Text and icon placed as the common label drawing places them.
                QStyleOptionButton label(*button);
                label.rect = contents;
                label.palette.setColor(QPalette::ButtonText, text);
                // With these state bits cleared, the common drawing does not shift the label of a
                // pressed or checked button.
                label.state &= ~(State_Sunken | State_On);
                QProxyStyle::drawControl(CE_PushButtonLabel, &label, painter, widget);
            }
            return;
        }
        break;
    case CE_CheckBox:
        // Box and text where this style puts them: the common drawing asks the style underneath.
        if (const auto *box = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            // The box and the text are placed by this style's sub-element rectangles, which the
            // common check box drawing would not ask for.
            QStyleOptionButton part(*box);
            part.rect = subElementRect(SE_CheckBoxIndicator, option, widget);
            drawPrimitive(PE_IndicatorCheckBox, &part, painter, widget);
            part.rect = subElementRect(SE_CheckBoxContents, option, widget);
            drawControl(CE_CheckBoxLabel, &part, painter, widget);
            // The focus rectangle is drawn only when there is text, so a box with no text of its
            // own shows focus through its lit outline alone.
            if (box->state & State_HasFocus && !box->text.isEmpty()) {
                QStyleOptionFocusRect focus;
                // Copies only the base option fields (state, rect, palette and so on) into the
                // focus option.
                focus.QStyleOption::operator=(*box);
                focus.rect = subElementRect(SE_CheckBoxFocusRect, option, widget);
                drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
            }
            return;
        }
        break;
    case CE_Header:
        // The label's room is asked of this style, not of the one underneath.
        if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
            header && widget && isHistoryTable(widget->parentWidget())) {
            // The section background comes from this style's CE_HeaderSection, and the label uses
            // this style's 15-pixel insets.
            drawControl(CE_HeaderSection, option, painter, widget);
            QStyleOptionHeader label(*header);
            label.rect = subElementRect(SE_HeaderLabel, option, widget);
            QProxyStyle::drawControl(CE_HeaderLabel, &label, painter, widget);
            return;
        }
        break;
    case CE_HeaderSection:
        if (widget && isHistoryTable(widget->parentWidget())) {
            // A white section with a 1-pixel table-border line on its last row.
            painter->fillRect(option->rect, Qt::white);
            painter->fillRect(
                QRect(option->rect.left(), option->rect.bottom(), option->rect.width(), 1),
                tableBorder);
            return;
        }
        break;
    case CE_ProgressBar:
        if (named(widget, "sensorLifeBar")) {
            if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option)) {
                const QRectF r(option->rect);
                // Half the height as radius rounds both ends of the track and of the filled part.
                const qreal radius = r.height() / 2;
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(disabledFill);
                painter->drawRoundedRect(r, radius, radius);
                const qint64 range = qint64(bar->maximum) - bar->minimum;
                if (range > 0 && bar->progress > bar->minimum) {
                    // The filled share of the width. Minimum 0, maximum 100 and progress 25 fill a
                    // quarter. Progress at or below the minimum, or an empty range, draws only the
                    // track.
                    const qreal share = qreal(bar->progress - bar->minimum) / range;
                    painter->setBrush(Theme::tabSelected);
                    painter->drawRoundedRect(
                        QRectF(r.left(), r.top(), r.width() * share, r.height()), radius, radius);
                }
                painter->restore();
                return;
            }
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ToolStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                   QPainter *painter, const QWidget *widget) const {
    switch (control) {
    case CC_ToolButton:
        if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            ButtonLook look;
            // Tool buttons without a look here go to Fusion's complex control drawing.
            if (!toolButtonLook(widget, look))
                break;
            // The floating menu's round button is no check box: its "open" property says
            // whether the menu shows.
            const bool checked = (tool->state & State_On) || (named(widget, "floatingMenuButton") &&
                                                              widget->property("open").toBool());
            const QColor text = drawButtonFrame(painter, option, look, checked);
            QStyleOptionToolButton label(*tool);
            // Label room is the label padding, or the padding when none is set, plus the underline
            // at the bottom. For an index tab this leaves 8 pixels under the label.
            label.rect = option->rect.marginsRemoved(look.labelPadding.value_or(look.padding) +
                                                     QMargins(0, 0, 0, look.underline));
            label.palette.setColor(QPalette::ButtonText, text);
            // With these bits cleared, the common label drawing adds no offset or highlight of its
            // own, so the frame alone shows these states.
            label.state &= ~(State_Sunken | State_MouseOver | State_HasFocus);
            QProxyStyle::drawControl(CE_ToolButtonLabel, &label, painter, widget);
            return;
        }
        break;
    case CC_ComboBox:
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option)) {
            // The field frame covers the whole box, since SC_ComboBoxFrame is the full rectangle.
            drawField(painter, option, 4);
            static const QIcon arrow = drawingIcon(QStringLiteral(":/icons/arrow-down.svg"));
            const QRect arrowRect = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
            // An 18-pixel square starting 8 pixels left of and above the arrow strip's centre.
            const QRect iconRect(arrowRect.center().x() - 8, arrowRect.center().y() - 8, 18, 18);
            arrow.paint(painter, iconRect, Qt::AlignCenter,
                        (option->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled);
            return;
        }
        break;
    case CC_ScrollBar:
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            painter->fillRect(option->rect, Theme::scrollTrack);
            QRectF handle = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
            // Nothing is drawn on the track when the range is empty, even though subControlRect
            // then gives a handle the length of the track.
            if (!handle.isEmpty() && bar->maximum > bar->minimum) {
                // The handle darkens only when the slider itself is the active part and is under
                // the pointer or held down.
                const bool lit = (bar->activeSubControls & SC_ScrollBarSlider) &&
                                 (bar->state & (State_MouseOver | State_Sunken));
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(lit ? Theme::secondaryText : Theme::scrollHandle);
                // Inset 2 pixels from the track on every side, with 4-pixel corners.
                painter->drawRoundedRect(handle.adjusted(2, 2, -2, -2), 4, 4);
                painter->restore();
            }
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}
