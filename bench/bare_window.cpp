#include "firstframe.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// The yardstick of bench_startup: a QApplication and a window of the tool's designed size
// showing one line of text (any window with text pays for the font system, as the tool does),
// linked against Qt Widgets alone, reporting its idle memory as the tool's start does
// (firstframe.h). With --empty, the same window without the text.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    bench::FirstFrameReport report;
    QWidget window;
    window.resize(1180, 820);
    if (!app.arguments().contains(QStringLiteral("--empty"))) {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Norvessa Enterprise Configuration")), 0,
                          Qt::AlignCenter);
    }
    window.show();
    return QApplication::exec();
}
