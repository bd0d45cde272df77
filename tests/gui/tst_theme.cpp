// The tool's look: drawn by its style and palette, never by style sheets; every text readable
// against what it stands on; the hint in an empty field never mistaken for a value.

#include "appfixture.h"
#include "base/messages.h"
#include "index.h"
#include "indextabbar.h"
#include "widgets/labeledfield.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"
#include "widgets/toolstyle.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QtTest>

#include <cmath>

// Declaring these metatypes lets palette groups and roles be used as QTest data columns.
Q_DECLARE_METATYPE(QPalette::ColorGroup)
Q_DECLARE_METATYPE(QPalette::ColorRole)

namespace {

double channel(double value) {
    value /= 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The weights sum to 1, so a gray's luminance equals its channel value: white is 1, black is 0,
// and #777 is about 0.1845.
double luminance(const QColor &color) {
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) +
           0.0722 * channel(color.blue());
}

// `color` laid over the opaque `background`.
QColor over(const QColor &color, const QColor &background) {
    // Standard alpha blending per channel. Black at alpha 128 (0.502) over white gives about 0.498
    // in each channel, a gray whose luminance is about 0.212.
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + background.redF() * (1 - a)),
                            float(color.greenF() * a + background.greenF() * (1 - a)),
                            float(color.blueF() * a + background.blueF() * (1 - a)));
}

// The WCAG contrast ratio of text in `text` on `background` (opaque).
double contrast(const QColor &text, const QColor &background) {
    const double a = luminance(over(text, background));
    const double b = luminance(background);
    // The brighter luminance always goes on top, so argument order does not matter and the ratio
    // runs from 1 to 21. Black on white gives 1.05/0.05 = 21, and #777 gives 1.05/0.2345 ≈ 4.48.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Every widget the user could see under `root`, `root` included.
QList<QWidget *> widgetsUnder(QWidget *root) {
    // findChildren searches recursively and returns hidden widgets too, so the list covers more
    // than is on screen.
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    return widgets;
}

// A pixel of `widget` as drawn, away from its text.
QColor drawnAt(QWidget *widget, QPoint point) {
    // grab renders at the device pixel ratio, so the logical point is scaled to reach the same
    // pixel; at ratio 2 the point (10,28) reads pixel (20,56).
    return widget->grab().toImage().pixelColor(point * widget->devicePixelRatioF());
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void formulaMatchesKnownRatios_data();
    void formulaMatchesKnownRatios();
    void screensHaveNoStyleSheets_data();
    void screensHaveNoStyleSheets();
    void paletteTextReadable_data();
    void paletteTextReadable();
    void labelTextReadable_data();
    void labelTextReadable();
    void buttonTextReadable_data();
    void buttonTextReadable();
    void floatingMenuButtonShowsOpen();
    void checkBoxRoom_data();
    void checkBoxRoom();
    void readOnlyValueReadableAsDrawn();
    void placeholderDistinctFromValue();
};

// The theme is applied once to the whole application, and every later check reads the style and
// palette it set.
void TestTheme::initTestCase() {
    applyTheme(*qApp);
}

void TestTheme::init() {
    // Messages is shared, so each slot starts in English regardless of what the one before set.
    Messages::instance().setLanguage(QStringLiteral("en_US"));
}

// The ratio the checks below rely on, against values published with the WCAG definition.
void TestTheme::formulaMatchesKnownRatios_data() {
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << 1.0;
    QTest::newRow("#777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    // Half black on white works out to about 1.05/0.262 ≈ 4.0, which exercises the blending in
    // over.
    QTest::newRow("half black on white") << QColor(0, 0, 0, 128) << QColor(Qt::white) << 4.0;
}

void TestTheme::formulaMatchesKnownRatios() {
    QFETCH(QColor, text);
    QFETCH(QColor, background);
    QFETCH(double, ratio);
    // A tolerance of 0.05 covers the two-decimal rounding of the expected ratios.
    QVERIFY2(std::abs(contrast(text, background) - ratio) < 0.05,
             qPrintable(QString::number(contrast(text, background))));
}

void TestTheme::screensHaveNoStyleSheets_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("tab");
    // An empty route means the connection screen shown at start; a tab of 0 or more selects that
    // Index tab; every other row pushes its route.
    QTest::newRow("connection") << QString() << -1;
    QTest::newRow("device details") << QStringLiteral("index") << 0;
    QTest::newRow("configure") << QStringLiteral("index") << 1;
    QTest::newRow("diagnostics") << QStringLiteral("index") << 2;
    for (const char *route : {"/diagnose/network", "/diagnose/logger", "/debug", "/history",
                              "/profiles", "/settings", "/eula"})
        QTest::newRow(route) << QString::fromLatin1(route) << -1;
}

void TestTheme::screensHaveNoStyleSheets() {
    QFETCH(QString, route);
    QFETCH(int, tab);

    TestApp app(closedHostPort(), testConfig());
    QVERIFY(qobject_cast<ToolStyle *>(QApplication::style()));
    // When proxy() returns the style itself, the application style is not wrapped by another
    // proxy.
    QVERIFY(QApplication::style()->proxy() == QApplication::style());
    QCOMPARE(qApp->styleSheet(), QString());

    QWidget *screen = app.current();
    if (!route.isEmpty()) {
        // Setting a device moves the app to Index, which QTRY_VERIFY waits for before the tab or
        // route is chosen.
        app.controller.setDevice(Device::fromJson(monitorIdentity()));
        QTRY_VERIFY(app.currentAs<Index>());
        screen = app.current();
        if (tab >= 0) {
            auto *tabs = screen->findChild<IndexTabBar *>();
            QVERIFY(tabs);
            tabs->setCurrentIndex(tab);
        } else {
            screen = app.navigator()->push(route);
        }
    }
    QVERIFY(screen);
    QTRY_VERIFY(screen->isVisible());
    // Pending events are processed so polishing and any new top-level windows are done before
    // widgets are collected.
    QCoreApplication::processEvents();

    QList<QWidget *> widgets = widgetsUnder(app.window());
    // Other top-level windows, such as popups, are checked along with the main one.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != app.window())
            widgets += widgetsUnder(top);
    // A screen worth the name: the check below looked at its widgets, not at an empty window.
    QVERIFY2(widgetsUnder(screen).size() > 5, qPrintable(QString::number(widgets.size())));
    for (QWidget *widget : widgets) {
        QVERIFY2(widget->styleSheet().isEmpty(),
                 qPrintable(QStringLiteral("%1 \"%2\" has a style sheet")
                                .arg(QString::fromLatin1(widget->metaObject()->className()),
                                     widget->objectName())));
        // A widget given a style of its own would bypass ToolStyle even without a style sheet.
        QVERIFY2(widget->style() == QApplication::style(),
                 qPrintable(QStringLiteral("%1 \"%2\" has a style of its own")
                                .arg(QString::fromLatin1(widget->metaObject()->className()),
                                     widget->objectName())));
    }
}

void TestTheme::paletteTextReadable_data() {
    QTest::addColumn<QPalette::ColorGroup>("group");
    QTest::addColumn<QPalette::ColorRole>("text");
    QTest::addColumn<QPalette::ColorRole>("background");
    // Active and Inactive get the full set of pairs; the Disabled group is checked only for the
    // read-only field rows below.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        const QByteArray name = group == QPalette::Active ? "active " : "inactive ";
        QTest::newRow(name + "window text") << group << QPalette::WindowText << QPalette::Window;
        QTest::newRow(name + "field text") << group << QPalette::Text << QPalette::Base;
        QTest::newRow(name + "placeholder") << group << QPalette::PlaceholderText << QPalette::Base;
        QTest::newRow(name + "button text") << group << QPalette::ButtonText << QPalette::Button;
        QTest::newRow(name + "selection")
            << group << QPalette::HighlightedText << QPalette::Highlight;
        QTest::newRow(name + "tool tip") << group << QPalette::ToolTipText << QPalette::ToolTipBase;
        QTest::newRow(name + "link") << group << QPalette::Link << QPalette::Base;
    }
    // Values in a field that cannot be edited, such as the diagnostic result's.
    QTest::newRow("read-only value") << QPalette::Disabled << QPalette::Text << QPalette::Base;
    QTest::newRow("read-only placeholder")
        << QPalette::Disabled << QPalette::PlaceholderText << QPalette::Base;
}

void TestTheme::paletteTextReadable() {
    QFETCH(QPalette::ColorGroup, group);
    QFETCH(QPalette::ColorRole, text);
    QFETCH(QPalette::ColorRole, background);
    const QPalette palette = QApplication::palette();
    const double ratio = contrast(palette.color(group, text), palette.color(group, background));
    // 4.5 is the minimum ratio every checked text must reach.
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
}

// Labels the style gives a look, each on the background it is shown on.
void TestTheme::labelTextReadable_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("background");
    const QColor page = Theme::pageBackground;
    QTest::newRow("field label") << "fieldLabel" << QString() << page;
    QTest::newRow("field error") << "fieldError" << QString() << page;
    QTest::newRow("danger note") << "dangerNote" << QString() << page;
    QTest::newRow("feature warning") << "featureWarning" << QString() << page;
    QTest::newRow("page heading") << "pageHeading" << QString() << page;
    QTest::newRow("section heading") << "sectionHeading" << QString() << page;
    QTest::newRow("title bar title") << QString() << "titleBarTitle" << Theme::brand;
    QTest::newRow("drawer version") << QString() << "drawerVersion" << QColor(Qt::white);
    QTest::newRow("history empty") << QString() << "historyEmpty" << page;
    QTest::newRow("update message") << QString() << "updateMessage" << QColor(Qt::white);
    // The error box background may be translucent, so it is first blended over the page, and text
    // is measured against the result.
    QTest::newRow("error box") << "errorBox" << QString() << over(Theme::errorBoxBackground, page);
}

void TestTheme::labelTextReadable() {
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QColor, background);
    QWidget host;
    auto *label = new QLabel(QStringLiteral("Text"), &host);
    // The error box gets its look from Theme::setTextLook; other labels are marked by a "role"
    // property or an object name, which the style reads while polishing.
    if (role == QLatin1String("errorBox"))
        Theme::setTextLook(label, Theme::errorBoxText);
    else if (!role.isEmpty())
        label->setProperty("role", role);
    label->setObjectName(name);
    host.show();
    // The label is shown and polished so the style has set its palette before WindowText is read.
    label->ensurePolished();
    const double ratio = contrast(label->palette().color(QPalette::WindowText), background);
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
}

// Push buttons of each kind: the text colour against the fill the style draws.
void TestTheme::buttonTextReadable_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<bool>("destructive");
    QTest::addColumn<QColor>("fill");
    // Each row gives the fill the style is expected to draw for that kind of button; only
    // "floating destructive" sets the destructive property.
    QTest::newRow("filled") << QString() << QString() << false << false << Theme::brand;
    QTest::newRow("flat") << QString() << QString() << true << false << Theme::pageBackground;
    QTest::newRow("stop") << QString() << "stop" << false << false << QColor(0xD3, 0x2F, 0x2F);
    QTest::newRow("floating") << "floatingAction" << QString() << false << false << Theme::brand;
    QTest::newRow("floating destructive")
        << "floatingAction" << QString() << false << true << QColor(0xCC, 0x1A, 0x45);
    QTest::newRow("drawer entry") << "drawerEntry" << QString() << false << false
                                  << Theme::pageBackground;
}

void TestTheme::buttonTextReadable() {
    QFETCH(QString, name);
    QFETCH(QString, role);
    QFETCH(bool, flat);
    QFETCH(bool, destructive);
    QFETCH(QColor, fill);
    QWidget host;
    host.setAutoFillBackground(true);
    auto *button = new QPushButton(QStringLiteral("Go"), &host);
    button->setObjectName(name);
    button->setProperty("role", role);
    button->setProperty("destructive", destructive);
    button->setFlat(flat);
    // NoFocus keeps a focus frame from changing the drawn pixels.
    button->setFocusPolicy(Qt::NoFocus);
    host.resize(300, 150);
    // Clear of the pointer, which the offscreen platform keeps at the screen's corner.
    button->setGeometry(QRect(QPoint(60, 50), button->sizeHint()));
    // Hover can change the fill, so the pointer is kept at (0,0), outside the button placed at
    // (60,50).
    QCursor::setPos(0, 0);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Inside the border and the padding, clear of the text: the fill as drawn.
    const QColor drawn = drawnAt(button, QPoint(button->width() / 2, 4));
    // The comparison is exact, so any shading or gradient on the fill fails it.
    QCOMPARE(drawn, fill);
    const double ratio = contrast(button->palette().color(QPalette::ButtonText), drawn);
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
}

// The History screen's round menu button is a push button: whether its menu is open shows in its
// fill, which follows its "open" property.
void TestTheme::floatingMenuButtonShowsOpen() {
    QWidget host;
    host.setAutoFillBackground(true);
    // A QToolButton named floatingMenuButton, at a fixed 56×56, is what the style is checked on
    // here.
    auto *button = new QToolButton(&host);
    button->setObjectName(QStringLiteral("floatingMenuButton"));
    button->setFocusPolicy(Qt::NoFocus);
    button->setProperty("open", false);
    button->setGeometry(QRect(60, 50, 56, 56));
    host.resize(300, 150);
    QCursor::setPos(0, 0);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Inside the round border, clear of the icon.
    const QPoint inside(10, 28);
    const QColor closed = drawnAt(button, inside);
    QCOMPARE(closed, Theme::brand);
    button->setProperty("open", true);
    button->update();
    const QColor open = drawnAt(button, inside);
    QVERIFY2(open != closed, qPrintable(open.name()));
    // The icon colour onBrand must stay readable on the open fill as well.
    QVERIFY(contrast(Theme::onBrand, open) >= 4.5);
    button->setProperty("open", false);
    // Clearing the property brings the brand fill back, so the look follows the property both
    // ways.
    QCOMPARE(drawnAt(button, inside), Theme::brand);
}

// A check box takes its box, the spacing after it and its text, no more: with no text (a label
// of its own follows it) the spacing still keeps that label clear of the box.
void TestTheme::checkBoxRoom_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("no text") << QString();
    QTest::newRow("text") << QStringLiteral("Disable Wi-Fi");
}

void TestTheme::checkBoxRoom() {
    QFETCH(QString, text);
    QWidget host;
    auto *box = new QCheckBox(text, &host);
    host.show();
    box->ensurePolished();
    QStyle *style = box->style();
    const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box);
    const int spacing = style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    QCOMPARE(indicator, 18);
    // The style fixes the box at 18 pixels and the gap after it at 10.
    QCOMPARE(spacing, 10);
    // The room the text takes, measured as the check box measures it.
    const QSize textSize =
        style->itemTextRect(box->fontMetrics(), QRect(), Qt::TextShowMnemonic, false, text).size();
    // With no text the width is 18+10+0 = 28, so the gap is kept even when a separate label
    // follows.
    QCOMPARE(box->sizeHint(),
             QSize(indicator + spacing + textSize.width(), qMax(indicator, textSize.height())));

    box->resize(box->sizeHint());
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = text;
    const QRect drawnBox = style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QRect contents = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    // right() is left+width−1, hence the +1: a box from x 0 to 17 puts the contents at 18+10 = 28.
    QCOMPARE(contents.left(), drawnBox.right() + 1 + spacing);
}

// The diagnostic result shows values in fields that cannot be edited.
void TestTheme::readOnlyValueReadableAsDrawn() {
    QWidget host;
    auto *edit = new QLineEdit(QStringLiteral("192.168.1.20"), &host);
    edit->setReadOnly(true);
    // Disabling the field makes it draw from the Disabled group, the one checked below.
    edit->setEnabled(false);
    edit->setGeometry(QRect(QPoint(20, 20), QSize(240, edit->sizeHint().height())));
    host.resize(300, 80);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Sampled six pixels in from the right edge at mid-height, clear of the left-aligned text.
    const QColor drawn = drawnAt(edit, QPoint(edit->width() - 6, edit->height() / 2));
    QCOMPARE(drawn, Theme::readOnlyBackground);
    // Text is measured against the fill actually drawn, not only against the palette's Base.
    const double ratio = contrast(edit->palette().color(QPalette::Disabled, QPalette::Text), drawn);
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
}

void TestTheme::placeholderDistinctFromValue() {
    QWidget host;
    auto *edit = new QLineEdit(&host);
    edit->setPlaceholderText(QStringLiteral("255.255.255.0"));
    host.show();
    edit->ensurePolished();
    const QPalette palette = edit->palette();
    const QColor hint = palette.color(QPalette::PlaceholderText);
    const QColor value = palette.color(QPalette::Text);
    // Lighter than a value, and told apart by more than a shade.
    QVERIFY(hint != value);
    // Luminance above three times the value's keeps the hint clearly lighter; against a black
    // value any colour brighter than black passes.
    QVERIFY(luminance(hint) > luminance(value) * 3);
    // Italic marks the hint: the font changes back once text is typed and again once the field is
    // cleared.
    QVERIFY(edit->font().italic());
    QTest::keyClicks(edit, QStringLiteral("255.255.0.0"));
    QVERIFY(!edit->font().italic());
    edit->clear();
    QVERIFY(edit->font().italic());
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
