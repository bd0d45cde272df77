#include "firstframe.h"

#include <QApplication>
#include <QWidget>

// The yardstick of bench_startup: a QApplication and an empty window of the tool's designed
// size, linked against Qt Widgets alone, reporting its first frame and idle memory as the tool's
// start does (firstframe.h).
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    bench::FirstFrameReport report;
    QWidget window;
    window.resize(1180, 820);
    window.show();
    return QApplication::exec();
}
