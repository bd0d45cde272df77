/*
 * Qt Test cases for the application's custom widgets, run in real top-level windows so that
 * layout, focus, hit-testing and timers behave as they do on a desktop. The helpers in the
 * anonymous namespace find what a user would see, such as visible buttons sorted top to bottom or
 * a visible label with an exact text. They also map geometry into window coordinates and deliver
 * clicks through the native window, so Qt itself picks the widget under the pointer. initTestCase
 * must run first: it applies the theme and shortens the notice timings that the snackbar tests
 * wait on. DrawerHost builds a window with a focused text field and a drawer whose developer flag
 * callback counts its reads, and each drawer test builds a fresh one.
 */
#include "base/messages.h"
#include "widgets/appdrawer.h"
#include "widgets/checkboxtext.h"
#include "widgets/columnspace.h"
#include "widgets/desktopview.h"
#include "widgets/drawericon.h"
#include "widgets/errorbox.h"
#include "widgets/icons.h"
#include "widgets/labeledfield.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Short durations so the notice can be watched to its end.
Timing shortNotice() {
    // Starts from a default Timing and shortens only the two notice fields. At 300 ms on screen
    // and 40 ms per slide, a notice runs its whole course in about 380 ms, well inside the waits
    // the snackbar tests use.
    Timing timing;
    timing.noticeDuration = 300ms;
    timing.noticeSlide = 40ms;
    return timing;
}

// The visible buttons under `root`, top to bottom, as the user reads them.
QList<QAbstractButton *> visibleButtons(QWidget *root) {
    QList<QAbstractButton *> buttons;
    // findChildren searches recursively, so buttons nested in inner containers count too.
    // isVisible is true only when the button and all its ancestors are shown, so a closed drawer
    // yields an empty list, which DrawerHost::shownEntries relies on.
    for (auto *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisible())
            buttons.append(button);
    }
    // Orders by the global y of each button's top edge only. Buttons on the same row have no
    // defined order between them, which does not matter for the title bar check because both of
    // its texts are empty.
    std::sort(buttons.begin(), buttons.end(), [](QWidget *a, QWidget *b) {
        return a->mapToGlobal(QPoint(0, 0)).y() < b->mapToGlobal(QPoint(0, 0)).y();
    });
    return buttons;
}

// Keeps the order it is given. An icon-only button contributes an empty string, which is how the
// title bar test sees that its controls have no visible text.
QStringList texts(const QList<QAbstractButton *> &buttons) {
    QStringList result;
    for (auto *button : buttons)
        result.append(button->text());
    return result;
}

// The visible label showing exactly `text` under `root`, or null.
QLabel *visibleLabel(QWidget *root, const QString &text) {
    // The comparison is exact, so extra whitespace or markup means no match. A null result is how
    // the tests assert that a message has gone or was never shown.
    for (auto *label : root->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text() == text)
            return label;
    }
    return nullptr;
}

QString accessibleName(QWidget *widget) {
    // Reads the name a screen reader would announce, which can differ from the visible text. When
    // Qt has no accessibility interface for the widget, the result is an empty string, so the
    // comparisons below fail instead of crashing.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

std::unique_ptr<QWidget> newWindow(QSize size = QSize(800, 600)) {
    // The unique_ptr owns the top-level window, and every layout and widget the tests parent to it
    // is destroyed with it when the test function returns.
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    return window;
}

// Shows the window and makes it the active one, so focus and clicks behave as on a desktop.
bool showActive(QWidget *window) {
    window->show();
    // Activation is requested before waiting because the key presses and focus checks need the
    // active window. The wait's result is returned so callers can QVERIFY it instead of running on
    // in an inactive window.
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

// Rectangle of `widget` in the coordinates of its window.
QRect rectInWindow(QWidget *widget) {
    // Mapping the origin to the window gives coordinates that can be compared across widgets with
    // different parents. QRect::bottom is top + height - 1, so a band flush with a 480-pixel
    // window has bottom 479, which the snackbar tests check as height() - 1.
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// A click delivered to the window at `pos`, so Qt picks the widget under it as for a user.
void clickWindowAt(QWidget *window, QPoint pos) {
    // Sending the click to the QWindow instead of a widget lets Qt's own hit test choose the
    // receiver. That is what lets the tests show that an overlay such as the notice lets clicks
    // through while the drawer's backdrop takes them.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
}

} // namespace

// QTEST_MAIN runs the private slots in the order they are declared, and a slot named X_data
// supplies the rows for the test slot X.
class TestWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void themeUsesBundledRoboto();
    void iconsDrawInTheirColours_data();
    void iconsDrawInTheirColours();
    void titleBarShowsTitleAndControls();
    void labeledFieldNamesItsInput();
    void errorBoxShowsMessageWithoutControls();
    void errorBoxMessageSizesAsALabel_data();
    void errorBoxMessageSizesAsALabel();

    void checkboxTextClick_data();
    void checkboxTextClick();
    void checkboxTextShowsGivenValue();

    void columnSpaceGaps_data();
    void columnSpaceGaps();
    void columnSpaceAlignsLeft();

    void desktopViewCentresContent_data();
    void desktopViewCentresContent();

    void snackbarAppearsAtBottom();
    void snackbarDoesNotBlockInput();
    void snackbarDisappearsAfterDuration();
    void snackbarNewMessageReplacesCurrent();
    void snackbarFollowsWindowResize();
    void snackbarIgnoresNullWidget();
    void snackbarErrorStaysUntilDismissed_data();
    void snackbarErrorStaysUntilDismissed();
    void snackbarConfirmationAfterErrorGoesByItself();

    void drawerDebugEntryFollowsDeveloperMode_data();
    void drawerDebugEntryFollowsDeveloperMode();
    void drawerReadsDeveloperModeOnEveryOpening();
    void drawerEntryRequestsRouteAndCloses_data();
    void drawerEntryRequestsRouteAndCloses();
    void drawerEscapeClosesAndReturnsFocus();
    void drawerBackdropClickCloses();
    void drawerKeepsTabFocusInside();
    void drawerIconOpensDrawer();
};

void TestWidgets::initTestCase() {
    // A throwing theme setup fails the run at this point rather than surfacing as unrelated
    // failures in later tests.
    QVERIFY_THROWS_NO_EXCEPTION(applyTheme(*qApp));
    // Set on the class before any test runs, because several snackbar tests show a notice without
    // passing a Timing and still wait only a few seconds for it to end.
    Snackbar::setTiming(shortNotice());
}

void TestWidgets::themeUsesBundledRoboto() {
    // Roboto must be registered in the font database, and a fresh label with no font of its own
    // must resolve to it. That shows applyTheme changed the application-wide font and palette, not
    // just one widget.
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Roboto")));
    QLabel label(QStringLiteral("Device Details"));
    QCOMPARE(QFontInfo(label.font()).family(), QStringLiteral("Roboto"));
    QCOMPARE(QApplication::palette().color(QPalette::Window), Theme::pageBackground);
}

void TestWidgets::iconsDrawInTheirColours_data() {
    // Using AppIcon as a column type needs it to be known to Qt's meta-type system.
    QTest::addColumn<AppIcon>("icon");
    QTest::newRow("device details") << AppIcon::DeviceDetails;
    QTest::newRow("diagnostics") << AppIcon::Diagnostics;
    QTest::newRow("menu") << AppIcon::Menu;
    QTest::newRow("configure") << AppIcon::Configure;
    QTest::newRow("log out") << AppIcon::LogOut;
    QTest::newRow("copy") << AppIcon::Copy;
    QTest::newRow("info") << AppIcon::Info;
    QTest::newRow("back") << AppIcon::Back;
}

void TestWidgets::iconsDrawInTheirColours() {
    QFETCH(AppIcon, icon);
    // Pure red and pure green share no channel, so an exactly matching opaque pixel can belong to
    // only one of the two requested colours.
    const QColor red(0xFF, 0x00, 0x00);
    const QColor green(0x00, 0xFF, 0x00);
    const QIcon drawn = appIcon(icon, red, green);
    QVERIFY(!drawn.isNull());

    // Counts the fully opaque pixels of each colour; anti-aliased edges are left aside.
    auto count = [](const QImage &image, const QColor &color) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // rgb() drops the alpha channel, so opacity is tested separately. Requiring alpha
                // 255 leaves out the blended anti-aliased edge pixels.
                if (pixel.alpha() == 255 && pixel.rgb() == color.rgb())
                    ++n;
            }
        }
        return n;
    };
    // A 48x48 pixmap has 2304 pixels. The bar of more than 20 matching pixels checks the colour
    // without depending on the shape of each glyph.
    const QImage off = drawn.pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off).toImage();
    const QImage on = drawn.pixmap(QSize(48, 48), QIcon::Normal, QIcon::On).toImage();
    const QImage disabled = drawn.pixmap(QSize(48, 48), QIcon::Disabled, QIcon::Off).toImage();
    QVERIFY2(count(off, red) > 20, "the icon is drawn in its colour");
    QCOMPARE(count(off, green), 0);
    QVERIFY2(count(on, green) > 20, "the selected state is drawn in the selected colour");
    QCOMPARE(count(on, red), 0);
    // The disabled pixmap must not contain a single fully opaque red pixel, whatever shade it uses
    // instead.
    QCOMPARE(count(disabled, red), 0); // faded, never fully opaque
}

void TestWidgets::titleBarShowsTitleAndControls() {
    // Shown as its own top-level window so that its height and the order of its controls come only
    // from the bar's own layout.
    TitleBar bar(QStringLiteral("Norvessa Enterprise Configuration"));
    auto *back = TitleBar::iconButton(AppIcon::Back, QStringLiteral("Back"));
    auto *disconnect = TitleBar::iconButton(AppIcon::LogOut, QStringLiteral("Disconnect"));
    bar.setLeading(back);
    bar.addTrailing(disconnect);
    bar.resize(600, bar.sizeHint().height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QVERIFY(visibleLabel(&bar, QStringLiteral("Norvessa Enterprise Configuration")));
    // Both controls are icon-only: exactly two visible buttons, each with empty text, and the tool
    // tip and accessible name carry the label instead.
    QCOMPARE(texts(visibleButtons(&bar)), QStringList({QString(), QString()}));
    QCOMPARE(accessibleName(back), QStringLiteral("Back"));
    QCOMPARE(disconnect->toolTip(), QStringLiteral("Disconnect"));
    QVERIFY(back->x() < disconnect->x());
    // The bar was resized to its own size hint height, so this checks that the hint itself equals
    // Theme::titleBarHeight.
    QCOMPARE(bar.height(), Theme::titleBarHeight);
}

void TestWidgets::labeledFieldNamesItsInput() {
    // Created without a parent and handed to the field, which must show it among its own children
    // for the geometry checks below.
    auto *input = new QLineEdit;
    LabeledField field(QStringLiteral("SSID"), input);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));

    QLabel *label = visibleLabel(&field, QStringLiteral("SSID"));
    QVERIFY(label);
    // The buddy link is what moves focus to the input through the label's mnemonic, and the
    // accessible name shows that the label text also reaches assistive tools.
    QCOMPARE(label->buddy(), input);
    QCOMPARE(accessibleName(input), QStringLiteral("SSID"));
    QVERIFY2(rectInWindow(label).bottom() < rectInWindow(input).top(), "label above the field");

    field.setErrorText(QStringLiteral("invalid value"));
    QLabel *error = visibleLabel(&field, QStringLiteral("invalid value"));
    QVERIFY(error);
    QVERIFY(rectInWindow(error).top() > rectInWindow(input).bottom());
    // An empty error text must hide the error label again, not just clear it.
    field.setErrorText(QString());
    QVERIFY(!visibleLabel(&field, QStringLiteral("invalid value")));
}

void TestWidgets::errorBoxShowsMessageWithoutControls() {
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *box = new ErrorBox(QStringLiteral("Device not found."));
    layout->addWidget(box);
    page.resize(500, 200);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    QVERIFY(visibleLabel(box, QStringLiteral("Device not found.")));
    QVERIFY(visibleButtons(box).isEmpty());
    // The box takes the full span of the layout: the page's contents width minus the layout's left
    // and right margins.
    QCOMPARE(box->width(), page.contentsRect().width() - layout->contentsMargins().left() -
                               layout->contentsMargins().right());
}

void TestWidgets::errorBoxMessageSizesAsALabel_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("changedMessage");
    QTest::addColumn<int>("changedPixelSize");

    // Two paragraphs separated by a blank line, with a long path in the second, so that wrapping
    // and paragraph spacing are both measured.
    const QString notice = QStringLiteral(
        "No monitor can be read yet: the monitors' device key is not set up. Enter it here, or "
        "set it in the configuration file.\n\ndevice/aes_key is not set: the configuration file "
        "/home/installer/.config/norvessa/configuration-tool.ini does not exist.");
    // A changedPixelSize of 0 keeps the font. The last row has a single word too long to break at
    // narrow widths and then an empty message.
    QTest::newRow("notice, then one word") << notice << QStringLiteral("Failed.") << 0;
    QTest::newRow("one word, then the notice") << QStringLiteral("Failed.") << notice << 0;
    QTest::newRow("notice, larger text") << notice << notice << 19;
    QTest::newRow("an unbreakable path, then empty")
        << QStringLiteral(
               "/a/very/long/path/without/any/place/to/break/it/in/two/configuration.ini")
        << QString() << 0;
}

// The box measures its message itself (the label would lay its text out twice per size asked);
// every size must be the one the toolkit's own selectable label gives for the same text, font
// and spacing, before and after the message or the font change.
void TestWidgets::errorBoxMessageSizesAsALabel() {
    QFETCH(QString, message);
    QFETCH(QString, changedMessage);
    QFETCH(int, changedPixelSize);

    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *box = new ErrorBox(message);
    layout->addWidget(box);
    layout->addStretch(1);
    // Polishing applies the style and font before the first measurement, as showing the widget
    // would.
    box->ensurePolished();
    QLabel *shown = nullptr;
    // Keeps the last child label without a pixmap, which is taken to be the text label and not an
    // icon next to it.
    for (auto *label : box->findChildren<QLabel *>())
        shown = label->pixmap().isNull() ? label : shown;
    QVERIFY(shown);
    const auto compareWithLabel = [&](const char *when) {
        // Given its text after another, as the box's label is (a label made with no text is
        // no text label).
        QLabel reference(QStringLiteral("-"));
        // Each setting here must match the box's text label, because text format, wrapping,
        // interaction flags, properties and font can each change how Qt measures the same text.
        reference.setText(shown->text());
        reference.setTextFormat(Qt::PlainText);
        reference.setWordWrap(true);
        reference.setTextInteractionFlags(Qt::TextSelectableByMouse);
        reference.setProperty("ownLook", true);
        reference.setFont(shown->font());
        reference.ensurePolished();
        // The widths run from 0 and 1, narrower than any word, through typical widths to
        // QWIDGETSIZE_MAX, so cached and edge-case answers are both compared.
        for (const int width : {0, 1, 40, 120, 298, 371, 640, 920, 4000, QWIDGETSIZE_MAX}) {
            // Each width twice: the second answer is the one kept.
            for (int i = 0; i < 2; ++i)
                QVERIFY2(shown->heightForWidth(width) == reference.heightForWidth(width),
                         qPrintable(QStringLiteral("%1, width %2: %3, a label %4")
                                        .arg(QLatin1String(when))
                                        .arg(width)
                                        .arg(shown->heightForWidth(width))
                                        .arg(reference.heightForWidth(width))));
        }
        // Beyond height-for-width, the preferred and minimum size hints must match too, since
        // layouts ask for those separately.
        QCOMPARE(shown->sizeHint(), reference.sizeHint());
        QCOMPARE(shown->minimumSizeHint(), reference.minimumSizeHint());
    };
    compareWithLabel("first");
    // QVERIFY inside the lambda returns only from the lambda, so the test checks the failure flag
    // itself and stops before the second phase adds noise.
    if (QTest::currentTestFailed())
        return;

    // The font is changed on the inner label directly, so the box has to notice a font change on
    // its label and measure again, not only when its message changes.
    box->setMessage(changedMessage);
    if (changedPixelSize > 0) {
        QFont font = shown->font();
        font.setPixelSize(changedPixelSize);
        shown->setFont(font);
    }
    compareWithLabel("changed");
    if (QTest::currentTestFailed())
        return;

    // Shown at a width, the message has the height it asks at that width: all of it shows.
    page.resize(520, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // At least, not exactly: the layout may give the label more height than it asks for, but never
    // less.
    QVERIFY(shown->height() >= shown->heightForWidth(shown->width()));
}

void TestWidgets::checkboxTextClick_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QList<bool>>("reported");

    // shown is the checked state expected after the action, and reported is the list of values the
    // callback must receive. A disabled box must keep its state and report nothing.
    QTest::newRow("enabled, off, click") << true << false << false << true << QList<bool>{true};
    QTest::newRow("enabled, on, click") << true << true << false << false << QList<bool>{false};
    QTest::newRow("enabled, off, space") << true << false << true << true << QList<bool>{true};
    QTest::newRow("enabled, on, space") << true << true << true << false << QList<bool>{false};
    QTest::newRow("disabled, off, click") << false << false << false << false << QList<bool>{};
    QTest::newRow("disabled, on, click") << false << true << false << true << QList<bool>{};
    QTest::newRow("disabled, on, space") << false << true << true << true << QList<bool>{};
}

void TestWidgets::checkboxTextClick() {
    QFETCH(bool, enabled);
    QFETCH(bool, initial);
    QFETCH(bool, byKeyboard);
    QFETCH(bool, shown);
    QFETCH(QList<bool>, reported);

    auto window = newWindow(QSize(300, 80));
    auto *layout = new QVBoxLayout(window.get());
    QList<bool> calls;
    // The callback appends each value it receives, so calls records both how many times it ran and
    // with which values.
    auto *box = new CheckboxText(
        initial, QStringLiteral("Use DHCP"), [&calls](bool value) { calls.append(value); },
        enabled);
    layout->addWidget(box);
    QVERIFY(showActive(window.get()));
    QCOMPARE(box->isChecked(), initial);
    QCOMPARE(box->text(), QStringLiteral("Use DHCP"));
    QCOMPARE(accessibleName(box), QStringLiteral("Use DHCP"));

    if (byKeyboard) {
        box->setFocus();
        // A disabled widget does not take focus, so hasFocus matches enabled. For a disabled box,
        // the space press then goes to a box without focus and must change nothing.
        QCOMPARE(box->hasFocus(), enabled);
        QTest::keyClick(box, Qt::Key_Space);
    } else {
        // On the box itself, at the left, whatever width the layout gives the control.
        const QRect area = rectInWindow(box);
        // Eight pixels in from the left edge lands on the check control itself, however wide the
        // layout makes the box.
        clickWindowAt(window.get(), QPoint(area.left() + 8, area.center().y()));
    }
    QCOMPARE(box->isChecked(), shown);
    // An enabled box reports exactly once, with its new value.
    QCOMPARE(calls, reported);
}

void TestWidgets::checkboxTextShowsGivenValue() {
    int calls = 0;
    // setValue changes only what is shown. The action must not run, so a value set by the owner
    // does not come back to it.
    CheckboxText box(false, QStringLiteral("Enable proxy"), [&calls](bool) { ++calls; });
    box.setValue(true);
    QVERIFY(box.isChecked());
    box.setValue(false);
    QVERIFY(!box.isChecked());
    QCOMPARE(calls, 0); // the owner's own change is not reported back to it

    // An empty action is allowed, and a click then only flips the box.
    CheckboxText silent(false, QStringLiteral("No action"), {});
    silent.click(); // no action given: the box still flips, nothing is called
    QVERIFY(silent.isChecked());
}

void TestWidgets::columnSpaceGaps_data() {
    QTest::addColumn<int>("gap");
    QTest::addColumn<QList<int>>("heights");
    QTest::addColumn<int>("hidden"); // index of a hidden child, or -1

    // Rows cover a single child, a zero gap, and hidden children in the middle and at the end,
    // where no gap may be left for them.
    QTest::newRow("one child") << 20 << QList<int>{30} << -1;
    QTest::newRow("three children") << 12 << QList<int>{30, 40, 25} << -1;
    QTest::newRow("no gap") << 0 << QList<int>{30, 40} << -1;
    QTest::newRow("hidden middle child") << 10 << QList<int>{30, 40, 25} << 1;
    QTest::newRow("hidden last child") << 10 << QList<int>{30, 40, 25} << 2;
}

void TestWidgets::columnSpaceGaps() {
    QFETCH(int, gap);
    QFETCH(QList<int>, heights);
    QFETCH(int, hidden);

    QList<QWidget *> children;
    for (int height : heights) {
        auto *child = new QWidget;
        child->setFixedSize(50, height);
        children.append(child);
    }
    // Taller than needed: extra room must not end up between the children.
    auto window = newWindow(QSize(200, 400));
    auto *layout = new QVBoxLayout(window.get());
    // With zero margins the column gets the whole 400-pixel window, so any height the column
    // spread among its children would show up in the gaps checked below.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *column = new ColumnSpace(children, gap);
    layout->addWidget(column);
    // Hidden after the column is built and before it is shown, so the column has to skip the child
    // when it lays out.
    if (hidden >= 0)
        children.at(hidden)->hide();
    QVERIFY(showActive(window.get()));

    QList<QWidget *> shown;
    int expectedHeight = 0;
    for (auto *child : children) {
        if (child->isVisible()) {
            shown.append(child);
            expectedHeight += child->height();
        }
    }
    // For "three children" with gap 12 this gives 30 + 40 + 25 + 2 * 12 = 119; for "hidden middle
    // child" with gap 10 it gives 30 + 25 + 10 = 65.
    expectedHeight += gap * int(shown.size() - 1);

    // Child positions are relative to the column, so y = 0 means the first visible child starts at
    // the column's top edge.
    QCOMPARE(shown.first()->y(), 0); // nothing before the first child
    for (int i = 1; i < shown.size(); ++i)
        QCOMPARE(shown.at(i)->y() - (shown.at(i - 1)->y() + shown.at(i - 1)->height()), gap);
    // The size hint must equal the children plus the gaps between them, with nothing added after
    // the last.
    QCOMPARE(column->sizeHint().height(), expectedHeight); // nothing after the last
    QCOMPARE(shown.last()->y() + shown.last()->height(), expectedHeight);
    QCOMPARE(column->gap(), gap);
}

void TestWidgets::columnSpaceAlignsLeft() {
    auto *button = new QPushButton(QStringLiteral("Configure Device"));
    auto *field = new QLineEdit;
    auto window = newWindow(QSize(600, 200));
    auto *layout = new QVBoxLayout(window.get());
    auto *column = new ColumnSpace({button, field}, 8);
    layout->addWidget(column);
    QVERIFY(showActive(window.get()));

    // A button keeps its own preferred width at x = 0, while a line edit stretches across the full
    // width of the column.
    QCOMPARE(button->x(), 0);
    QVERIFY2(button->width() < column->width() / 2, "a button keeps its own width");
    QCOMPARE(field->x(), 0);
    QCOMPARE(field->width(), column->width());
}

void TestWidgets::desktopViewCentresContent_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("contentX");
    QTest::addColumn<int>("contentWidth");

    // The content is capped at 1024 pixels and centred, and padding is applied inside that. For
    // 1600 wide and padding 16 this gives x = (1600 - 1024) / 2 + 16 = 304 and width 1024 - 32 =
    // 992; for 1400 wide and no padding it gives x = 188. Narrower windows get no cap, so x equals
    // the padding.
    QTest::newRow("wide window") << 1600 << 16 << 288 + 16 << 1024 - 32;
    QTest::newRow("wide window, no padding") << 1400 << 0 << 188 << 1024;
    QTest::newRow("exactly the maximum") << 1024 << 20 << 20 << 1024 - 40;
    QTest::newRow("narrow window") << 700 << 16 << 16 << 700 - 32;
}

void TestWidgets::desktopViewCentresContent() {
    QFETCH(int, windowWidth);
    QFETCH(int, padding);
    QFETCH(int, contentX);
    QFETCH(int, contentWidth);

    auto *content =
        new QLabel(QStringLiteral("To set up your device, open your network settings."));
    content->setWordWrap(true);
    auto window = newWindow(QSize(windowWidth, 400));
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new DesktopView(content, padding);
    layout->addWidget(view);
    QVERIFY(showActive(window.get()));

    // The view itself spans the whole window, and only its content is narrowed.
    QCOMPARE(view->width(), windowWidth);
    const QRect shown = rectInWindow(content);
    QCOMPARE(shown.x(), contentX);
    QCOMPARE(shown.width(), contentWidth);
    // The padding also applies at the top.
    QCOMPARE(shown.y(), padding);
}

void TestWidgets::snackbarAppearsAtBottom() {
    auto window = newWindow(QSize(640, 480));
    auto *child = new QWidget(window.get());
    QVERIFY(showActive(window.get()));
    // The notice is asked for on a child widget, yet it must span the child's whole window, as the
    // geometry checks below show.
    ksnackbar(child, QStringLiteral("Your device has been configured."));

    QLabel *text = visibleLabel(window.get(), QStringLiteral("Your device has been configured."));
    QVERIFY(text);
    // The label's parent is taken to be the notice band whose geometry is checked.
    QWidget *notice = text->parentWidget();
    // Slides up until its lower edge sits on the window's.
    QTRY_COMPARE(rectInWindow(notice).bottom(), window->height() - 1);
    QCOMPARE(rectInWindow(notice).left(), 0);
    QCOMPARE(notice->width(), window->width());
    // A band, not a cover: less than a quarter of the window's height.
    QVERIFY(notice->height() < window->height() / 4);
}

void TestWidgets::snackbarDoesNotBlockInput() {
    auto window = newWindow(QSize(640, 480));
    auto *layout = new QVBoxLayout(window.get());
    auto *field = new QLineEdit;
    auto *button = new QPushButton(QStringLiteral("Export"));
    layout->addWidget(field);
    layout->addStretch(1);
    layout->addWidget(button);
    layout->setContentsMargins(8, 8, 8, 8);
    QVERIFY(showActive(window.get()));
    // Focus is placed before the notice appears, so the check after it shows the notice did not
    // take it.
    field->setFocus();
    QSignalSpy clicked(button, &QPushButton::clicked);

    ksnackbar(window.get(), QStringLiteral("Copied"));
    QLabel *text = visibleLabel(window.get(), QStringLiteral("Copied"));
    QVERIFY(text);
    QWidget *notice = text->parentWidget();
    QTRY_COMPARE(rectInWindow(notice).bottom(), window->height() - 1);

    QVERIFY2(field->hasFocus(), "the notice does not take the keyboard");
    QTest::keyClicks(field, QStringLiteral("abc"));
    QCOMPARE(field->text(), QStringLiteral("abc"));

    const QRect overlap = rectInWindow(notice).intersected(rectInWindow(button));
    QVERIFY2(!overlap.isEmpty(), "the notice covers the button");
    // The click lands where the notice overlaps the button. The button receives it, so the band
    // lets mouse input through, and the notice stays visible afterwards.
    clickWindowAt(window.get(), overlap.center());
    QCOMPARE(clicked.count(), 1);
    QVERIFY(text->isVisible());
}

void TestWidgets::snackbarDisappearsAfterDuration() {
    const Timing timing = shortNotice();
    auto window = newWindow(QSize(640, 480));
    QVERIFY(showActive(window.get()));
    QElapsedTimer elapsed;
    elapsed.start();
    ksnackbar(window.get(), QStringLiteral("Device not found."), timing);
    QLabel *text = visibleLabel(window.get(), QStringLiteral("Device not found."));
    QVERIFY(text);

    QTRY_VERIFY_WITH_TIMEOUT(!visibleLabel(window.get(), QStringLiteral("Device not found.")),
                             5000);
    // It stayed at least for its duration plus both slides (timers may fire a little early).
    const auto shortest = (timing.noticeDuration + 2 * timing.noticeSlide) * 9 / 10;
    // Timed from before the ksnackbar call. With the short timing this is (300 + 2 * 40) * 9 / 10
    // = 342 ms.
    QVERIFY2(elapsed.elapsed() >= shortest.count(), qPrintable(QString::number(elapsed.elapsed())));
}

void TestWidgets::snackbarNewMessageReplacesCurrent() {
    const Timing timing = shortNotice();
    auto window = newWindow(QSize(640, 480));
    QVERIFY(showActive(window.get()));
    ksnackbar(window.get(), QStringLiteral("First"));
    QVERIFY(visibleLabel(window.get(), QStringLiteral("First")));
    // Waits half the duration, 150 ms, so the first notice is mid-display when the second one
    // arrives.
    QTest::qWait(int(timing.noticeDuration.count() / 2));

    QElapsedTimer sinceSecond;
    sinceSecond.start();
    ksnackbar(window.get(), QStringLiteral("Second"));
    QVERIFY(!visibleLabel(window.get(), QStringLiteral("First")));
    QLabel *second = visibleLabel(window.get(), QStringLiteral("Second"));
    QVERIFY(second);
    QTRY_COMPARE(rectInWindow(second->parentWidget()).bottom(), window->height() - 1);

    // One notice at a time, and the second stays its full time from when it was given.
    int notices = 0;
    // The window has no labels other than notices, so any second visible label would be a leftover
    // first notice.
    for (auto *label : window->findChildren<QLabel *>())
        notices += label->isVisible() ? 1 : 0;
    QCOMPARE(notices, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!second->isVisible(), 5000);
    // 300 * 9 / 10 = 270 ms from the second call. The first notice had only about 150 ms left, so
    // passing shows the timer started again for the second message.
    QVERIFY(sinceSecond.elapsed() >= timing.noticeDuration.count() * 9 / 10);
}

void TestWidgets::snackbarFollowsWindowResize() {
    auto window = newWindow(QSize(640, 480));
    QVERIFY(showActive(window.get()));
    ksnackbar(window.get(), QStringLiteral("Saved"));
    QLabel *text = visibleLabel(window.get(), QStringLiteral("Saved"));
    QVERIFY(text);
    QTRY_COMPARE(rectInWindow(text->parentWidget()).bottom(), window->height() - 1);

    window->resize(900, 700);
    // The notice's geometry is checked with no further wait once the resize has applied, so it
    // must follow the window within the same resize.
    QTRY_COMPARE(window->height(), 700);
    QCOMPARE(rectInWindow(text->parentWidget()).bottom(), 699);
    QCOMPARE(text->parentWidget()->width(), 900);
}

void TestWidgets::snackbarIgnoresNullWidget() {
    // A null target must neither crash nor show the message in any top-level window.
    ksnackbar(nullptr, QStringLiteral("nowhere"));
    const auto windows = QApplication::topLevelWidgets();
    QVERIFY(std::none_of(windows.cbegin(), windows.cend(),
                         [](QWidget *w) { return visibleLabel(w, QStringLiteral("nowhere")); }));
}

namespace {

// A host screen with a text field (where the focus starts) and a drawer over it.
struct DrawerHost {
    // Members initialise in declaration order: the window exists before the field and the drawer
    // are parented to it, and developer and flagReads exist before the drawer's callback can read
    // them.
    std::unique_ptr<QWidget> window = newWindow();
    QLineEdit *field = new QLineEdit(window.get());
    bool developer = false;
    int flagReads = 0;
    AppDrawer *drawer = new AppDrawer(
        [this] {
            ++flagReads;
            return developer;
        },
        window.get());

    DrawerHost() {
        // A 30 ms slide keeps opening and closing short, so the QTRY waits in the drawer tests end
        // quickly.
        drawer->setSlideDuration(30ms);
        // The field sits well to the right of the panel, under the dimmed backdrop, where
        // drawerBackdropClickCloses clicks.
        field->setGeometry(400, 300, 200, 30);
        // A constructor cannot use QVERIFY, so an inactive window is only reported as a warning,
        // and the focus checks in the tests then fail.
        if (!showActive(window.get()))
            qWarning("the host window did not become active");
        field->setFocus();
    }

    // Empty while the drawer is closed, because its hidden entries are not visible.
    QStringList shownEntries() const { return texts(visibleButtons(drawer)); }

    QAbstractButton *entry(const QString &text) const {
        for (auto *button : visibleButtons(drawer)) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }
};

} // namespace

void TestWidgets::snackbarErrorStaysUntilDismissed_data() {
    QTest::addColumn<QString>("how");
    // Three ways an error notice may end: its Dismiss button, Escape while its text has focus, or
    // being replaced by a confirmation.
    QTest::newRow("Dismiss clicked") << "click";
    QTest::newRow("Escape in the notice") << "escape";
    QTest::newRow("replaced by a confirmation") << "confirmation";
}

void TestWidgets::snackbarErrorStaysUntilDismissed() {
    QFETCH(QString, how);

    const Timing timing = shortNotice();
    auto window = newWindow(QSize(640, 480));
    auto *layout = new QVBoxLayout(window.get());
    auto *field = new QLineEdit;
    layout->addWidget(field);
    layout->addStretch(1);
    QVERIFY(showActive(window.get()));
    field->setFocus();
    const QString error =
        QStringLiteral("Cannot save '/home/installer/Downloads/device_export_20240301_0905.csv'\n"
                       "The folder is full.");
    // The error is attached to the field, and Snackbar::forWindow returns the notice for the
    // field's window, on which the remaining checks are made.
    ksnackbarError(field, error, timing);
    Snackbar *notice = Snackbar::forWindow(window.get());
    QCOMPARE(notice->kind(), Snackbar::Kind::Error);
    QVERIFY(field->hasFocus());
    QTRY_COMPARE(rectInWindow(notice).bottom(), window->height() - 1);
    // Waits the whole confirmation lifetime plus 200 ms: 300 + 2 * 40 + 200 = 580 ms. A
    // confirmation would have left by now, so a notice still showing proves that errors stay.
    QTest::qWait(int((timing.noticeDuration + 2 * timing.noticeSlide).count()) + 200);
    QVERIFY(notice->isShowing());
    QCOMPARE(notice->message(), error);
    // Only the band takes the mouse: the field beside it still does.
    QTest::keyClicks(field, QStringLiteral("ok"));
    QCOMPARE(field->text(), QStringLiteral("ok"));

    if (how == QLatin1String("click")) {
        clickWindowAt(window.get(), rectInWindow(notice->dismissButton()).center());
    } else if (how == QLatin1String("escape")) {
        // Escape needs the notice's text to hold focus, so focus is put there with a tab reason,
        // as if the user had reached it by keyboard.
        notice->label()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(notice->label(), Qt::Key_Escape);
    } else {
        // The same Snackbar object turns into a confirmation, loses its Dismiss button and must
        // then go away on its own.
        ksnackbar(field, QStringLiteral("Saved"), timing);
        QCOMPARE(notice->kind(), Snackbar::Kind::Confirmation);
        QVERIFY(!notice->dismissButton()->isVisible());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isShowing(), 3000);
}

void TestWidgets::snackbarConfirmationAfterErrorGoesByItself() {
    const Timing timing = shortNotice();
    auto window = newWindow(QSize(640, 480));
    auto *layout = new QVBoxLayout(window.get());
    auto *button = new QPushButton(QStringLiteral("Export"));
    layout->addStretch(1);
    layout->addWidget(button);
    layout->setContentsMargins(8, 8, 8, 8);
    QVERIFY(showActive(window.get()));
    // An error immediately followed by a confirmation: the band must then behave fully as a
    // confirmation and must not keep the error's behaviour.
    ksnackbarError(window.get(), QStringLiteral("Failed"), timing);
    ksnackbar(window.get(), QStringLiteral("Copied"), timing);
    Snackbar *notice = Snackbar::forWindow(window.get());
    QTRY_COMPARE(rectInWindow(notice).bottom(), window->height() - 1);
    // Clicks go through a confirmation again, and its text takes no keyboard.
    QSignalSpy clicked(button, &QPushButton::clicked);
    const QRect overlap = rectInWindow(notice).intersected(rectInWindow(button));
    QVERIFY(!overlap.isEmpty());
    clickWindowAt(window.get(), overlap.center());
    QCOMPARE(clicked.count(), 1);
    // NoFocus on the text means a confirmation cannot be reached by Tab, unlike the error's text,
    // which accepted focus for Escape.
    QCOMPARE(notice->label()->focusPolicy(), Qt::NoFocus);
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isShowing(), 3000);
}

void TestWidgets::drawerDebugEntryFollowsDeveloperMode_data() {
    QTest::addColumn<bool>("developer");
    QTest::addColumn<QStringList>("entries");

    // Entry texts come from the message lookup, except Profiles, which is compared as a literal
    // string.
    const QString history = msg(QStringLiteral("/common/history"));
    const QString debug = msg(QStringLiteral("/common/debug"));
    const QString settings = msg(QStringLiteral("/common/settings"));
    const QString profiles = QStringLiteral("Profiles");
    // With developer mode on, the debug entry appears between Profiles and the settings entry.
    QTest::newRow("developer mode off") << false << QStringList{history, profiles, settings};
    QTest::newRow("developer mode on") << true << QStringList{history, profiles, debug, settings};
}

void TestWidgets::drawerDebugEntryFollowsDeveloperMode() {
    QFETCH(bool, developer);
    QFETCH(QStringList, entries);

    DrawerHost host;
    host.developer = developer;
    QVERIFY(host.shownEntries().isEmpty()); // closed until asked
    host.drawer->openDrawer();
    QCOMPARE(host.shownEntries(), entries);

    QLabel *version = visibleLabel(host.drawer, QStringLiteral("v2.6.2 (539)"));
    QVERIFY(version);
    // The version label must sit below the last entry, whichever entry that is for the row.
    QVERIFY2(rectInWindow(version).top() > rectInWindow(host.entry(entries.last())).bottom(),
             "the version is below the entries");
    // The first entry starts at least 50 pixels down the window.
    QVERIFY(rectInWindow(host.entry(entries.first())).top() >= 50);
}

void TestWidgets::drawerReadsDeveloperModeOnEveryOpening() {
    DrawerHost host;
    const QString debug = msg(QStringLiteral("/common/debug"));

    host.drawer->openDrawer();
    QVERIFY(!host.shownEntries().contains(debug));
    host.drawer->closeDrawer();
    QTRY_VERIFY(host.shownEntries().isEmpty());

    host.developer = true; // switched on in the settings meanwhile
    host.drawer->openDrawer();
    // Index 2 is the debug entry's place, after history and Profiles.
    QCOMPARE(host.shownEntries().indexOf(debug), 2);
    host.drawer->closeDrawer();
    QTRY_VERIFY(host.shownEntries().isEmpty());

    host.developer = false;
    host.drawer->openDrawer();
    QVERIFY(!host.shownEntries().contains(debug));
    // Three openings, three reads: the flag is read on each opening, and not when the drawer is
    // built or closed.
    QCOMPARE(host.flagReads, 3);
}

void TestWidgets::drawerEntryRequestsRouteAndCloses_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("route");
    QTest::newRow("history") << "/common/history"
                             << "/history";
    QTest::newRow("profiles") << "Profiles"
                              << "/profiles";
    QTest::newRow("debug") << "/common/debug"
                           << "/debug";
    QTest::newRow("settings") << "/common/settings"
                              << "/settings";
}

void TestWidgets::drawerEntryRequestsRouteAndCloses() {
    QFETCH(QString, key);
    QFETCH(QString, route);

    DrawerHost host;
    host.developer = true;
    QStringList routes;
    bool openWhenRequested = true;
    // The lambda records the route and whether the drawer still reports itself open at the moment
    // the signal fires. Using the drawer as the context object ties the connection to the drawer's
    // lifetime.
    connect(host.drawer, &AppDrawer::routeRequested, host.drawer, [&](const QString &r) {
        routes.append(r);
        openWhenRequested = host.drawer->isOpen();
    });

    host.drawer->openDrawer();
    QAbstractButton *entry = host.entry(msg(key));
    QVERIFY(entry);
    // Waits until the panel has finished sliding, so the click at the entry's centre does not miss
    // a moving target.
    QTRY_COMPARE(rectInWindow(entry).left(), 0); // fully slid in
    clickWindowAt(host.window.get(), rectInWindow(entry).center());

    QCOMPARE(routes, QStringList{route});
    QVERIFY2(!openWhenRequested, "the drawer closes before the route opens");
    QTRY_VERIFY(host.shownEntries().isEmpty());
}

void TestWidgets::drawerEscapeClosesAndReturnsFocus() {
    DrawerHost host;
    QSignalSpy routes(host.drawer, &AppDrawer::routeRequested);
    host.drawer->openDrawer();

    // The keyboard is in the drawer, on its first entry.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused);
    QVERIFY(host.drawer->isAncestorOf(focused));
    // The drawer puts keyboard focus on its first entry as it opens.
    QCOMPARE(qobject_cast<QAbstractButton *>(focused)->text(),
             msg(QStringLiteral("/common/history")));

    QTest::keyClick(focused, Qt::Key_Escape);
    QTRY_VERIFY(host.shownEntries().isEmpty());
    QVERIFY(!host.drawer->isOpen());
    QCOMPARE(routes.count(), 0);
    // Closing returns focus to the field that held it before the drawer opened.
    QCOMPARE(QApplication::focusWidget(), host.field);
}

void TestWidgets::drawerBackdropClickCloses() {
    DrawerHost host;
    QSignalSpy routes(host.drawer, &AppDrawer::routeRequested);
    // Watches the field's cursor to tell whether the field handled the click meant for the
    // backdrop.
    QSignalSpy edited(host.field, &QLineEdit::cursorPositionChanged);
    host.drawer->openDrawer();
    QAbstractButton *settings = host.entry(msg(QStringLiteral("/common/settings")));
    QTRY_COMPARE(rectInWindow(settings).left(), 0);

    // An empty part of the panel (below the entries) keeps it open.
    clickWindowAt(host.window.get(), QPoint(40, rectInWindow(settings).bottom() + 60));
    QVERIFY(host.drawer->isOpen());

    // The dimmed part closes it, and the field under it does not get the click.
    clickWindowAt(host.window.get(), rectInWindow(host.field).center());
    QVERIFY(!host.drawer->isOpen());
    QTRY_VERIFY(host.shownEntries().isEmpty());
    QCOMPARE(routes.count(), 0);
    QCOMPARE(edited.count(), 0);
}

void TestWidgets::drawerKeepsTabFocusInside() {
    DrawerHost host;
    host.developer = true;
    host.drawer->openDrawer();

    // Tab four times from the first entry: through the others and round to the first.
    QStringList visited;
    // Five reads and four Tab presses: with developer mode on there are four entries, so the fifth
    // read must be back on the first.
    for (int i = 0; i < 5; ++i) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(host.drawer->isAncestorOf(focused));
        visited.append(qobject_cast<QAbstractButton *>(focused)->text());
        if (i < 4)
            QTest::keyClick(focused, Qt::Key_Tab);
    }
    const QString history = msg(QStringLiteral("/common/history"));
    const QString profiles = QStringLiteral("Profiles");
    const QString debug = msg(QStringLiteral("/common/debug"));
    const QString settings = msg(QStringLiteral("/common/settings"));
    QCOMPARE(visited, QStringList({history, profiles, debug, settings, history}));

    // Shift+Tab from the first goes round to the last.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // Backtab is Shift+Tab, and from the first entry it must wrap round to the last, the settings
    // entry.
    QCOMPARE(qobject_cast<QAbstractButton *>(QApplication::focusWidget())->text(), settings);
}

void TestWidgets::drawerIconOpensDrawer() {
    DrawerHost host;
    auto *bar =
        new TitleBar(QStringLiteral("Norvessa Enterprise Configuration"), host.window.get());
    auto *icon = new DrawerIcon(host.drawer);
    bar->setLeading(icon);
    bar->setGeometry(0, 0, 800, bar->sizeHint().height());
    bar->show();

    QCOMPARE(accessibleName(icon), QStringLiteral("Open menu"));
    QCOMPARE(icon->toolTip(), QStringLiteral("Open menu"));
    // The icon shows no text: either it has none, or its style draws only the icon.
    QVERIFY(icon->text().isEmpty() || icon->toolButtonStyle() == Qt::ToolButtonIconOnly);
    clickWindowAt(host.window.get(), rectInWindow(icon).center());
    QVERIFY(host.drawer->isOpen());
    // Developer mode is off in a new DrawerHost, so three entries are shown.
    QCOMPARE(host.shownEntries().size(), 3);

    // The drawer covers the bar, so a second click, even while the panel still slides in,
    // lands on the panel and leaves it open.
    clickWindowAt(host.window.get(), rectInWindow(icon).center());
    QVERIFY(host.drawer->isOpen());
    // A third click, made after the panel has fully slid in, must also leave the drawer open.
    QTRY_COMPARE(rectInWindow(host.entry(msg(QStringLiteral("/common/history")))).left(), 0);
    clickWindowAt(host.window.get(), rectInWindow(icon).center());
    QVERIFY(host.drawer->isOpen());
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
