#include "mainwindow.h"

#include "base/platform.h"
#include "widgets/windowplacement.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWindow>

MainWindow::MainWindow(PlatformServices &services)
    : m_services(services) {
    setWindowTitle(QStringLiteral("Norvessa Enterprise Configuration"));
    const QByteArray saved = services.preference(QString::fromLatin1(geometryKey)).toByteArray();
    if (!restoreWindowGeometry(this, saved, smallestSize))
        fitWindowToScreen(this, designedSize, smallestSize);
}

void MainWindow::installContent(QWidget *content) {
    const QRect frame = geometry();
    setCentralWidget(content);
    setGeometry(frame);
    update();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    m_services.setPreference(QString::fromLatin1(geometryKey), saveGeometry());
    QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (m_watchingFrame || !windowHandle())
        return;
    m_watchingFrame = true;
    // The window manager frames the window after it is shown, and tells the frame's size only
    // then: each move or exposure in the first seconds checks that the whole frame, title bar
    // included, is on the screen. Nothing moves when it is.
    windowHandle()->installEventFilter(this);
    QTimer::singleShot(3000, this, [this] {
        if (windowHandle())
            windowHandle()->removeEventFilter(this);
        keepWindowOnScreen(this, smallestSize);
    });
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == windowHandle() &&
        (event->type() == QEvent::Expose || event->type() == QEvent::Move ||
         event->type() == QEvent::Resize))
        QTimer::singleShot(0, this, [this] { keepWindowOnScreen(this, smallestSize); });
    return QMainWindow::eventFilter(watched, event);
}
