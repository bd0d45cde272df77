#include "mainwindow.h"

#include "widgets/windowplacement.h"

#include <QScreen>
#include <QTimer>

MainWindow::MainWindow() {
    setWindowTitle(QStringLiteral("Norvessa Enterprise Configuration"));
    fitWindowToScreen(this, designedSize, smallestSize);
}

void MainWindow::installContent(QWidget *content) {
    const QRect frame = geometry();
    setCentralWidget(content);
    setGeometry(frame);
    update();
}

void MainWindow::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (m_placedWithFrame)
        return;
    m_placedWithFrame = true;
    // Once shown, the window system's frame is known: fit again so that the title bar too is
    // on the screen. Nothing moves when the frame still fits.
    QTimer::singleShot(0, this, [this] {
        if (!screen() || screen()->availableGeometry().contains(frameGeometry()))
            return;
        fitWindowToScreen(this, designedSize, smallestSize);
    });
}
