#include "theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

#include <stdexcept>

namespace Theme {

QString css(const QColor &color) {
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace Theme

namespace {

void registerFonts() {
    for (const auto *path : {":/fonts/Roboto-Regular.ttf", ":/fonts/Roboto-Medium.ttf"}) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(path)) < 0)
            throw std::runtime_error(std::string("cannot load the bundled font ") + path);
    }
}

QPalette themePalette() {
    QPalette p;
    const QColor white(Qt::white);
    p.setColor(QPalette::Window, Theme::pageBackground);
    p.setColor(QPalette::WindowText, Theme::text);
    p.setColor(QPalette::Base, white);
    p.setColor(QPalette::AlternateBase, QColor(0xEE, 0xF2, 0xF5));
    p.setColor(QPalette::Text, Theme::text);
    p.setColor(QPalette::PlaceholderText, Theme::secondaryText);
    p.setColor(QPalette::Button, white);
    p.setColor(QPalette::ButtonText, Theme::text);
    p.setColor(QPalette::BrightText, white);
    p.setColor(QPalette::Highlight, Theme::brand);
    p.setColor(QPalette::HighlightedText, Theme::onBrand);
    p.setColor(QPalette::Link, Theme::brand);
    p.setColor(QPalette::ToolTipBase, Theme::noticeBackground);
    p.setColor(QPalette::ToolTipText, Theme::noticeText);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, Theme::disabled);
    return p;
}

// One sheet for the whole tool. The %name placeholders are replaced below, so the colours and
// sizes live only in theme.h. No placeholder is the start of another.
QString themeStyleSheet() {
    QString sheet = QStringLiteral(R"(
TitleBar { background: %brand; }
TitleBar QLabel#titleBarTitle { color: %onBrand; font-size: %titleSize; font-weight: 500; }
TitleBar QToolButton {
    background: transparent; border: none; border-radius: 20px; padding: 8px;
}
TitleBar QToolButton:hover { background: rgba(255, 255, 255, 30); }
TitleBar QToolButton:focus { background: rgba(255, 255, 255, 46); }
TitleBar QToolButton:pressed { background: rgba(255, 255, 255, 64); }

QTabBar { background: %brand; }
QTabBar::tab {
    background: %brand; color: %tabUnselected; border: none;
    border-bottom: 2px solid %brand; padding: 8px 16px 6px 16px;
    font-size: %bodySize; font-weight: 500;
}
QTabBar::tab:selected { color: %tabSelected; border-bottom: 2px solid %tabSelected; }
QTabBar::tab:hover:!selected { background: #0A2B43; border-bottom-color: #0A2B43; }

QPushButton {
    background: %brand; color: %onBrand; border: 2px solid %brand; border-radius: 4px;
    padding: 7px 18px; font-weight: 500; min-height: 20px;
}
QPushButton:hover { background: #0B3350; border-color: #0B3350; }
QPushButton:pressed { background: #154A70; border-color: #154A70; }
QPushButton:focus { border-color: %tabSelected; }
QPushButton:disabled { background: #DDE3E7; border-color: #DDE3E7; color: #8A959D; }
QPushButton[flat="true"] { background: transparent; border-color: transparent; color: %brand; }
QPushButton[flat="true"]:hover { background: rgba(3, 29, 48, 18); }
QPushButton[flat="true"]:focus { background: rgba(3, 29, 48, 30); }
QPushButton[flat="true"]:disabled { color: %disabled; }

QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {
    background: white; color: %text; border: 1px solid %outline; border-radius: 4px;
    padding: 8px 10px; font-size: %hintSize;
    selection-background-color: %brand; selection-color: %onBrand;
}
QPlainTextEdit, QTextEdit { padding: 4px 6px; }
QLineEdit:hover, QPlainTextEdit:hover, QTextEdit:hover, QSpinBox:hover, QComboBox:hover {
    border-color: %text;
}
QLineEdit:focus, QSpinBox:focus, QComboBox:focus {
    border: 2px solid %brand; padding: 7px 9px;
}
QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %brand; padding: 3px 5px; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QSpinBox:disabled,
QComboBox:disabled {
    background: #F0F3F5; color: #8A959D; border-color: #D3D9DE;
}
QComboBox { combobox-popup: 0; }
QComboBox::drop-down { border: none; width: 30px; }
QComboBox::down-arrow { image: url(:/icons/arrow-down.svg); width: 18px; height: 18px; }
QComboBox QAbstractItemView {
    background: white; border: 1px solid %outline; selection-background-color: #E3EAF0;
    selection-color: %text; outline: none; font-size: %hintSize;
}
QComboBox QAbstractItemView::item {
    min-height: 32px; border: none; padding-left: 10px; background: white; color: %text;
}
QComboBox QAbstractItemView::item:selected { background: #E3EAF0; }

QLabel[role="fieldLabel"] { color: %secondaryText; font-size: %labelSize; }
QLabel[role="fieldLabel"][focused="true"] { color: %brand; }
QLabel[role="fieldLabel"]:disabled { color: %disabled; }
QLabel[role="fieldError"] { color: %fieldError; font-size: %smallSize; }

QCheckBox { spacing: 10px; color: %text; }
QCheckBox:disabled { color: %disabled; }
QCheckBox::indicator {
    width: 14px; height: 14px; border: 2px solid %secondaryText; border-radius: 3px;
    background: white;
}
QCheckBox::indicator:hover, QCheckBox::indicator:focus { border-color: %brand; }
QCheckBox::indicator:checked {
    background: %brand; border-color: %brand; image: url(:/icons/check.svg);
}
QCheckBox::indicator:disabled { border-color: %disabled; background: #F0F3F5; }
QCheckBox::indicator:checked:disabled { background: %disabled; border-color: %disabled; }

AppDrawer QWidget#drawerPanel { background: white; }
AppDrawer QPushButton#drawerEntry {
    background: transparent; color: %text; border: none; border-radius: 0;
    text-align: left; padding: 16px 24px; font-size: %bodySize; font-weight: 500;
}
AppDrawer QPushButton#drawerEntry:hover { background: rgba(3, 29, 48, 14); }
AppDrawer QPushButton#drawerEntry:focus { background: rgba(3, 29, 48, 26); }
AppDrawer QPushButton#drawerEntry:pressed { background: rgba(3, 29, 48, 40); }
AppDrawer QLabel#drawerVersion { color: %secondaryText; font-size: %smallSize; padding: 16px 24px; }

QLabel[role="pageHeading"] { color: %text; font-size: 22px; font-weight: 500; }
QLabel[role="sectionHeading"] { color: %text; font-size: %titleSize; font-weight: 500; }
QLabel[role="featureWarning"] { color: %secondaryText; font-size: %smallSize; }
QLabel[role="dangerNote"] { color: %fieldError; font-size: %smallSize; }
QFrame[role="divider"] { color: %outline; }

QTextBrowser#eulaText {
    background: white; color: %text; border: 1px solid #D3D9DE; border-radius: 5px;
    padding: 12px 18px; font-size: %bodySize;
}
QTextBrowser#eulaText:focus { border: 2px solid %brand; padding: 11px 17px; }

QScrollBar:vertical { background: %scrollTrack; width: 12px; margin: 0; border: none; }
QScrollBar:horizontal { background: %scrollTrack; height: 12px; margin: 0; border: none; }
QScrollBar::handle:vertical {
    background: %scrollHandle; min-height: 32px; border-radius: 4px; margin: 2px;
}
QScrollBar::handle:horizontal {
    background: %scrollHandle; min-width: 32px; border-radius: 4px; margin: 2px;
}
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %secondaryText; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QTableView#historyTable {
    background: white; color: %text; border: 1px solid #DDE3E7; border-radius: 4px;
    gridline-color: #EEF2F5; outline: none;
}
QTableView#historyTable QHeaderView { background: white; border: none; }
QTableView#historyTable QHeaderView::section {
    background: white; color: %secondaryText; border: none; border-bottom: 1px solid #DDE3E7;
    padding: 0 15px; font-weight: 500;
}
QTableView#historyTable::indicator {
    width: 14px; height: 14px; border: 2px solid %secondaryText; border-radius: 3px;
    background: white;
}
QTableView#historyTable::indicator:hover { border-color: %brand; }
QTableView#historyTable::indicator:checked {
    background: %brand; border-color: %brand; image: url(:/icons/check.svg);
}
QLabel#historyEmpty { color: %secondaryText; font-size: %hintSize; }
QToolButton#floatingMenuButton {
    background: %brand; border: 2px solid %brand; border-radius: 28px;
}
QToolButton#floatingMenuButton:hover { background: #0B3350; border-color: #0B3350; }
QToolButton#floatingMenuButton[open="true"] { background: #154A70; border-color: #154A70; }
QToolButton#floatingMenuButton:focus { border-color: %tabSelected; }
QPushButton#floatingAction { border-radius: 20px; padding: 9px 22px; min-height: 18px; }
QPushButton#floatingAction[destructive="true"] { background: %errorBoxText; border-color: %errorBoxText; }
QPushButton#floatingAction[destructive="true"]:hover { background: #A8153A; border-color: #A8153A; }
QPushButton#floatingAction[destructive="true"]:focus { border-color: %tabSelected; }

QToolTip { background: %noticeBackground; color: %noticeText; border: none; padding: 4px 8px; }
)");
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("%brand"), Theme::css(Theme::brand)},
        {QStringLiteral("%onBrand"), Theme::css(Theme::onBrand)},
        {QStringLiteral("%tabSelected"), Theme::css(Theme::tabSelected)},
        {QStringLiteral("%tabUnselected"), Theme::css(Theme::tabUnselected)},
        {QStringLiteral("%secondaryText"), Theme::css(Theme::secondaryText)},
        {QStringLiteral("%text"), Theme::css(Theme::text)},
        {QStringLiteral("%outline"), Theme::css(Theme::outline)},
        {QStringLiteral("%disabled"), Theme::css(Theme::disabled)},
        {QStringLiteral("%fieldError"), Theme::css(Theme::fieldError)},
        {QStringLiteral("%noticeBackground"), Theme::css(Theme::noticeBackground)},
        {QStringLiteral("%noticeText"), Theme::css(Theme::noticeText)},
        {QStringLiteral("%scrollTrack"), Theme::css(Theme::scrollTrack)},
        {QStringLiteral("%errorBoxText"), Theme::css(Theme::errorBoxText)},
        {QStringLiteral("%scrollHandle"), Theme::css(Theme::scrollHandle)},
        {QStringLiteral("%titleSize"), QStringLiteral("%1px").arg(Theme::titleTextSize)},
        {QStringLiteral("%bodySize"), QStringLiteral("%1px").arg(Theme::bodyTextSize)},
        {QStringLiteral("%labelSize"), QStringLiteral("%1px").arg(Theme::labelTextSize)},
        {QStringLiteral("%hintSize"), QStringLiteral("%1px").arg(Theme::hintTextSize)},
        {QStringLiteral("%smallSize"), QStringLiteral("%1px").arg(Theme::smallTextSize)},
    };
    for (const auto &[name, value] : values)
        sheet.replace(name, value);
    return sheet;
}

} // namespace

void applyTheme(QApplication &app) {
    registerFonts();

    // Fusion draws the same on every platform, and the sheet only adjusts it.
    if (auto *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    app.setPalette(themePalette());

    QFont font(QString::fromLatin1(Theme::fontFamily));
    font.setPixelSize(Theme::bodyTextSize);
    app.setFont(font);

    app.setStyleSheet(themeStyleSheet());
}
