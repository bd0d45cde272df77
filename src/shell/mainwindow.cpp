#include "mainwindow.h"

MainWindow::MainWindow() {
    setWindowTitle(QStringLiteral("Norvessa Enterprise Configuration"));
    setMinimumSize(720, 560);
    resize(1180, 820);
}

void MainWindow::installContent(QWidget *content) {
    const QRect frame = geometry();
    setCentralWidget(content);
    setGeometry(frame);
    update();
}
