#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

// The yardstick of bench_startup: a QApplication and an empty window of the tool's size,
// linked against Qt Widgets alone. Prints "painted" once its first frame is drawn, and quits.
class FirstFrame : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, [] {
                std::fputs("painted\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    FirstFrame watch;
    app.installEventFilter(&watch);
    QWidget window;
    window.resize(1180, 780);
    window.show();
    return QApplication::exec();
}
