#include "widgets/icons.h"
#include "widgets/startfailure.h"
#include "widgets/theme.h"
#include "widgets/windowplacement.h"

#include <QMessageBox>
#include <QtTest>

// The program's window as the desktop shows it: where it goes on screens of every size, its
// icon, and the message a failed start shows.
class TestWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placement_data();
    void placement();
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

void TestWindow::productIcon() {
    const QIcon icon = ::productIcon();
    QVERIFY(!icon.isNull());
    for (const int side : {16, 32, 48, 256}) {
        QVERIFY(icon.availableSizes().contains(QSize(side, side)));
        const QImage image = icon.pixmap(side, side).toImage();
        // Drawn: the brand navy in the middle of the left edge, not an empty square.
        QCOMPARE(image.pixelColor(side / 8, side / 2).rgb(), Theme::brand.rgb());
    }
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
