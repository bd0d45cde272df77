#include "widgets/icons.h"
#include "widgets/startfailure.h"
#include "widgets/theme.h"
#include "widgets/windowplacement.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QtTest>

// The program's window as the desktop shows it: where it goes on screens of every size, its
// icon, and the message a failed start shows.
namespace {

// Counts the application icon changes a window is told of.
struct IconChanges : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        count += event->type() == QEvent::ApplicationWindowIconChange ? 1 : 0;
        return false;
    }
};

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placement_data();
    void placement();
    void clamped_data();
    void clamped();
    void restoredGeometryClamped_data();
    void restoredGeometryClamped();
    void productIcon();
    void startFailureMessage_data();
    void startFailureMessage();
};

void TestWindow::placement_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("placed");

    const QMargins none;
    // Room for the designed 1180x820: kept, centred.
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << none << QRect(370, 130, 1180, 820);
    QTest::newRow("2x scaling of 2560x1600 (1280x800 logical)")
        << QRect(0, 0, 1280, 800) << none << QRect(50, 0, 1180, 800);
    // Too low: as tall as the free area, below a top panel.
    QTest::newRow("1280x800, panel on top")
        << QRect(0, 28, 1280, 772) << none << QRect(50, 28, 1180, 772);
    QTest::newRow("1280x800, title bar of 30")
        << QRect(0, 0, 1280, 800) << QMargins(1, 30, 1, 1) << QRect(50, 30, 1180, 769);
    QTest::newRow("1024x600") << QRect(0, 0, 1024, 600) << none << QRect(0, 0, 1024, 600);
    // A second screen to the right keeps its own origin.
    QTest::newRow("second screen")
        << QRect(1920, 0, 1366, 768) << none << QRect(1920 + 93, 0, 1180, 768);
}

void TestWindow::placement() {
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QRect, placed);
    const QRect geometry = fittedWindowGeometry(QSize(1180, 820), available, frame);
    QCOMPARE(geometry, placed);
    // The whole window, frame included, is on the screen's free area.
    QVERIFY(available.contains(geometry.marginsAdded(frame)));
    const QSize minimum = fittedMinimumSize(QSize(720, 560), available, frame);
    QVERIFY(minimum.width() <= geometry.width() && minimum.height() <= geometry.height());
}

void TestWindow::clamped_data() {
    QTest::addColumn<QRect>("geometry"); // where the content was
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("placed");

    const QMargins none;
    const QMargins titleBar(1, 30, 1, 1);
    const QRect laptop(0, 0, 1280, 800);
    QTest::newRow("on the screen: kept")
        << QRect(100, 60, 1000, 700) << laptop << titleBar << QRect(100, 60, 1000, 700);
    // The title bar above the screen's top (a frame at y = -20): moved down, not shrunk.
    QTest::newRow("title bar above the top")
        << QRect(50, 10, 1100, 700) << laptop << titleBar << QRect(50, 30, 1100, 700);
    QTest::newRow("as tall as the screen without its frame")
        << QRect(50, 0, 1180, 800) << laptop << titleBar << QRect(50, 30, 1180, 769);
    QTest::newRow("below a top panel")
        << QRect(50, 0, 1180, 800) << QRect(0, 28, 1280, 772) << none << QRect(50, 28, 1180, 772);
    // Saved on a larger screen, or on a second screen that is no longer there.
    QTest::newRow("from a larger screen")
        << QRect(600, 300, 1800, 1200) << laptop << titleBar << QRect(1, 30, 1278, 769);
    QTest::newRow("right of the screen")
        << QRect(2100, 100, 1000, 700) << laptop << none << QRect(280, 100, 1000, 700);
    QTest::newRow("left of the screen")
        << QRect(-1500, 200, 900, 600) << laptop << titleBar << QRect(1, 199, 900, 600);
    QTest::newRow("below the screen")
        << QRect(100, 900, 900, 600) << laptop << titleBar << QRect(100, 199, 900, 600);
    QTest::newRow("a second screen's own origin")
        << QRect(100, 100, 1000, 700) << QRect(1920, 0, 1366, 768) << none
        << QRect(1920, 68, 1000, 700);
    // Never smaller than the smallest the window can be, where the screen holds that.
    QTest::newRow("smaller than the minimum")
        << QRect(10, 40, 300, 200) << laptop << titleBar << QRect(10, 40, 720, 560);
    QTest::newRow("screen smaller than the minimum")
        << QRect(0, 0, 1180, 820) << QRect(0, 0, 640, 480) << none << QRect(0, 0, 640, 480);
    QTest::newRow("2x scaling of 2560x1600 with a title bar")
        << QRect(50, 0, 1180, 800) << laptop << QMargins(0, 37, 0, 0) << QRect(50, 37, 1180, 763);
}

void TestWindow::clamped() {
    QFETCH(QRect, geometry);
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QRect, placed);
    const QRect result = clampedWindowGeometry(geometry, available, frame, QSize(720, 560));
    QCOMPARE(result, placed);
    QVERIFY(available.contains(result.marginsAdded(frame)));
    // Clamping again moves nothing.
    QCOMPARE(clampedWindowGeometry(result, available, frame, QSize(720, 560)), result);
}

void TestWindow::restoredGeometryClamped_data() {
    QTest::addColumn<QPoint>("offset"); // from the screen's top-left
    QTest::addColumn<QSize>("size");

    QTest::newRow("on the screen") << QPoint(10, 20) << QSize(400, 300);
    QTest::newRow("off to the right") << QPoint(5000, 20) << QSize(400, 300);
    QTest::newRow("above the top") << QPoint(10, -150) << QSize(400, 300);
    QTest::newRow("larger than the screen") << QPoint(0, 0) << QSize(4000, 3000);
}

void TestWindow::restoredGeometryClamped() {
    QFETCH(QPoint, offset);
    QFETCH(QSize, size);

    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QRect available = screen->availableGeometry();
    QWidget before;
    before.setGeometry(QRect(available.topLeft() + offset, size));
    const QByteArray saved = before.saveGeometry();

    const QSize minimum(200, 150);
    QWidget after;
    QVERIFY(restoreWindowGeometry(&after, saved, minimum));
    QVERIFY2(available.contains(after.geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                  .arg(after.x())
                                                                  .arg(after.y())
                                                                  .arg(after.width())
                                                                  .arg(after.height())));
    QVERIFY(after.width() >= minimum.width() && after.height() >= minimum.height());
    if (available.contains(before.geometry()))
        QCOMPARE(after.geometry(), before.geometry());
    // Nothing to restore: the caller places the window itself.
    QWidget fresh;
    QVERIFY(!restoreWindowGeometry(&fresh, QByteArray(), minimum));
    QVERIFY(!restoreWindowGeometry(&fresh, QByteArray("not a geometry"), minimum));
}

void TestWindow::productIcon() {
    const QIcon icon = ::productIcon();
    QVERIFY(!icon.isNull());
    // Before the first frame, the window system is offered the small sizes alone.
    const QList<QSize> small{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    QCOMPARE(icon.availableSizes(), small);
    QApplication::setWindowIcon(icon);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Once it is out, the large ones too, handed again to the window that is already there.
    IconChanges changes;
    window.installEventFilter(&changes);
    completeProductIcon();
    QCOMPARE(changes.count, 1);
    const QList<QSize> all = small + QList<QSize>{{128, 128}};
    QCOMPARE(window.windowHandle()->icon().availableSizes(), all);
    for (const int side : {16, 32, 48, 128}) {
        QVERIFY(icon.availableSizes().contains(QSize(side, side)));
        const QImage image = icon.pixmap(side, side).toImage();
        // Drawn: the brand navy in the middle of the left edge, not an empty square.
        QCOMPARE(image.pixelColor(side / 8, side / 2).rgb(), Theme::brand.rgb());
    }
    QApplication::setWindowIcon(QIcon());
}

void TestWindow::startFailureMessage_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("permissions"); // the store may not be written, its data is whole
    QTest::newRow("store") << "/home/me/.local/share/norvessa/norvessa_configuration_tool" << false;
    QTest::newRow("store without write permission")
        << "/home/me/.local/share/norvessa/norvessa_configuration_tool" << true;
    QTest::newRow("other") << "" << false;
}

void TestWindow::startFailureMessage() {
    QFETCH(QString, directory);
    QFETCH(bool, permissions);
    const QString error = QStringLiteral(
        "/home/me/.local/share/norvessa/norvessa_configuration_tool/devices.sqlite: file is not a "
        "database");
    const auto box = startFailureBox(
        error, directory, permissions ? StoreFailure::Permissions : StoreFailure::Unreadable);
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->windowTitle(), QStringLiteral("Norvessa Enterprise Configuration"));
    QVERIFY(box->informativeText().contains(error));
    if (directory.isEmpty()) {
        QCOMPARE(box->text(), QStringLiteral("The program cannot start."));
        QVERIFY(!box->informativeText().contains(QStringLiteral("move")));
    } else if (permissions) {
        // The history is in there: the fix is the permissions, never moving it away.
        QVERIFY(box->text().contains(QStringLiteral("may not write to its local store")));
        QVERIFY(box->informativeText().contains(QStringLiteral("chmod u+rw")));
        QVERIFY(box->informativeText().contains(directory));
        QVERIFY(!box->informativeText().contains(QStringLiteral("move")));
        QVERIFY(!box->informativeText().contains(QStringLiteral("rename")));
    } else {
        QVERIFY(box->text().contains(QStringLiteral("local store cannot be read")));
        QVERIFY(
            box->informativeText().contains(QStringLiteral("move that file out of the folder")));
        QVERIFY(box->informativeText().contains(directory));
    }
    // Offscreen is no display a user sees; the program prints instead of showing it.
    QVERIFY(!hasVisibleDisplay());
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
