// The tool's drawings, read and drawn by its own reader, against the toolkit's SVG renderer.

#include "widgets/drawing.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

namespace {

const QColor kCurrent(0x1F, 0x6F, 0xEB);

QImage blank(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage drawnBySvgLibrary(QByteArray svg, int side) {
    svg.replace("currentColor", kCurrent.name().toLatin1());
    QSvgRenderer renderer(svg);
    QImage image = blank(side);
    if (!renderer.isValid())
        return {};
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, side, side));
    return image;
}

QImage drawnByReader(const Drawing &drawing, int side) {
    QImage image = blank(side);
    QPainter painter(&image);
    drawing.render(painter, QRectF(0, 0, side, side), kCurrent);
    return image;
}

} // namespace

class TestDrawing : public QObject {
    Q_OBJECT

private slots:
    void drawsAsTheSvgLibrary_data();
    void drawsAsTheSvgLibrary();
    void refusesWhatItDoesNotDraw_data();
    void refusesWhatItDoesNotDraw();
    void sizeIsTheDrawingsOwn();
    void overflowingArcIsALine();
};

void TestDrawing::drawsAsTheSvgLibrary_data() {
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<int>("side");
    // Every drawing the program carries...
    const QStringList files = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")});
    QVERIFY(files.size() >= 10);
    for (const QString &name : files) {
        QFile file(QStringLiteral(":/icons/") + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll();
        for (const int side : {16, 24, 48, 128})
            QTest::addRow("%s at %d", qPrintable(name), side) << svg << side;
    }
    // ...and what else the reader takes: compact and implicit path data, curves, closed
    // outlines, large and turned arcs, one corner radius, colours given short.
    const auto drawing = [](const char *body) {
        return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)") +
               body + "</svg>";
    };
    QTest::newRow("compact arc flags") << drawing(R"(<path d="M4 12a8 8 0 1020-0" fill="none"
        stroke="#c30" stroke-width="1.5"/>)")
                                       << 48;
    QTest::newRow("relative lines and curves, closed")
        << drawing(R"(<path d="m3,3 l6.5.5 5-1V9c0 4-2 6-5 6h-2z" fill="#0a0"/>)") << 48;
    QTest::newRow("turned elliptical arc, small sweep")
        << drawing(R"(<path d="M2 12A10 5 30 0 1 22 12" fill="none" stroke="currentColor"
            stroke-width="2" stroke-linejoin="bevel" stroke-linecap="square"/>)")
        << 64;
    QTest::newRow("radius too small to reach")
        << drawing(R"(<path d="M2 12a1 1 0 0 0 20 0" fill="none" stroke="#000"/>)") << 48;
    QTest::newRow("one corner radius, default fill, miter joins")
        << drawing(R"(<rect x="3" y="5" width="18" height="12" ry="3"/>
            <path d="M4 20L12 14 20 20" fill="none" stroke="#00f" stroke-width="2"/>)")
        << 48;
    QTest::newRow("nested groups inherit")
        << drawing(R"(<g stroke="#f00" stroke-width="3"><g fill="none"><circle cx="12" cy="12"
            r="6"/></g></g>)")
        << 48;
}

// Both images are drawn with QPainter from the same outlines; what may differ is how a curve is
// cut up, a fraction of a pixel at an edge. So: at most a quarter of full scale at any pixel,
// and half a step on average.
void TestDrawing::drawsAsTheSvgLibrary() {
    QFETCH(QByteArray, svg);
    QFETCH(int, side);
    const QImage expected = drawnBySvgLibrary(svg, side);
    QVERIFY2(!expected.isNull(), "the SVG library reads the drawing");
    const auto drawing = Drawing::read(svg);
    QVERIFY2(drawing, "the reader reads the drawing");
    const QImage actual = drawnByReader(*drawing, side);

    int drawn = 0;
    int largest = 0;
    qint64 total = 0;
    for (int y = 0; y < side; ++y) {
        const auto *want = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        const auto *got = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
        for (int x = 0; x < side; ++x) {
            drawn += qAlpha(want[x]) > 0 ? 1 : 0;
            const int difference = std::max({std::abs(qRed(want[x]) - qRed(got[x])),
                                             std::abs(qGreen(want[x]) - qGreen(got[x])),
                                             std::abs(qBlue(want[x]) - qBlue(got[x])),
                                             std::abs(qAlpha(want[x]) - qAlpha(got[x]))});
            largest = std::max(largest, difference);
            total += difference;
        }
    }
    QVERIFY2(drawn > side, "the drawing is not empty");
    const double mean = double(total) / (side * side);
    QVERIFY2(largest <= 64 && mean < 0.5,
             qPrintable(QStringLiteral("largest difference %1, mean %2").arg(largest).arg(mean)));
}

void TestDrawing::refusesWhatItDoesNotDraw_data() {
    QTest::addColumn<QByteArray>("svg");
    const auto drawing = [](const char *body) {
        return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)") +
               body + "</svg>";
    };
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("not XML") << QByteArray("M3 6h17");
    QTest::newRow("unclosed") << QByteArray(R"(<svg viewBox="0 0 24 24"><path d="M3 6h17"/>)");
    QTest::newRow("another root") << QByteArray(R"(<html viewBox="0 0 24 24"/>)");
    QTest::newRow("no view box") << QByteArray(R"(<svg><path d="M3 6h17"/></svg>)");
    QTest::newRow("empty view box") << QByteArray(R"(<svg viewBox="0 0 0 24"/>)");
    QTest::newRow("view box of three") << QByteArray(R"(<svg viewBox="0 0 24"/>)");
    QTest::newRow("width alone wrong")
        << QByteArray(R"(<svg viewBox="0 0 24 24" width="24px" height="24"/>)");
    QTest::newRow("an element not drawn") << drawing(R"(<ellipse cx="12" cy="12" rx="4" ry="2"/>)");
    QTest::newRow("text") << drawing(R"(<path d="M3 6h17"/>hello)");
    QTest::newRow("a transform") << drawing(R"x(<path d="M3 6h17" transform="scale(2)"/>)x");
    QTest::newRow("opacity") << drawing(R"(<g opacity="0.5"><path d="M3 6h17"/></g>)");
    QTest::newRow("quadratic curve") << drawing(R"(<path d="M3 6Q12 0 21 6"/>)");
    QTest::newRow("numbers before a command") << drawing(R"(<path d="3 6h17"/>)");
    QTest::newRow("line before a move") << drawing(R"(<path d="L3 6h17"/>)");
    QTest::newRow("numbers after close") << drawing(R"(<path d="M3 6h17z 4 4"/>)");
    QTest::newRow("odd coordinate") << drawing(R"(<path d="M3 6L4"/>)");
    QTest::newRow("not a number") << drawing(R"(<path d="M3 6Lnan 4"/>)");
    QTest::newRow("infinite") << drawing(R"(<path d="M3 6L1e999 4"/>)");
    QTest::newRow("arc flag of two") << drawing(R"(<path d="M3 6a2 2 0 2 0 4 4"/>)");
    QTest::newRow("arc short") << drawing(R"(<path d="M3 6a2 2 0 0 0 4"/>)");
    QTest::newRow("empty path") << drawing(R"(<path d=""/>)");
    QTest::newRow("colour by name") << drawing(R"(<path d="M3 6h17" stroke="red"/>)");
    QTest::newRow("colour too long") << drawing(R"(<path d="M3 6h17" stroke="#1234"/>)");
    QTest::newRow("unknown cap") << drawing(R"(<path d="M3 6h17" stroke-linecap="pointy"/>)");
    QTest::newRow("negative stroke") << drawing(R"(<path d="M3 6h17" stroke-width="-1"/>)");
    QTest::newRow("rect without width") << drawing(R"(<rect x="1" y="1" height="4"/>)");
    QTest::newRow("circle without radius") << drawing(R"(<circle cx="1" cy="1"/>)");
    QTest::newRow("element inside a shape")
        << drawing(R"(<path d="M3 6h17"><title>line</title></path>)");
}

void TestDrawing::refusesWhatItDoesNotDraw() {
    QFETCH(QByteArray, svg);
    QVERIFY(!Drawing::read(svg));
}

void TestDrawing::sizeIsTheDrawingsOwn() {
    const auto sized = Drawing::read(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 12" width="48" height="24"/>)");
    QVERIFY(sized);
    QCOMPARE(sized->size(), QSizeF(48, 24));
    const auto boxed = Drawing::read(R"(<svg viewBox="2 2 24 12"><path d="M3 6h17"/></svg>)");
    QVERIFY(boxed);
    QCOMPARE(boxed->size(), QSizeF(24, 12));
}

// Radii whose squares overflow leave no ellipse to follow: the arc is drawn as the straight line
// between its ends, not as nothing or as whatever the arithmetic gave.
void TestDrawing::overflowingArcIsALine() {
    const auto drawing =
        Drawing::read(R"(<svg viewBox="0 0 24 24"><path d="M2 12a1e300 1e300 0 0 0 20 0"
        fill="none" stroke="#000" stroke-width="2"/></svg>)");
    QVERIFY(drawing);
    const QImage image = drawnByReader(*drawing, 48);
    QCOMPARE(qAlpha(image.pixel(24, 24)), 255);
    QCOMPARE(qAlpha(image.pixel(24, 12)), 0);
    QCOMPARE(qAlpha(image.pixel(24, 36)), 0);
}

QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
