#pragma once

#include <QMainWindow>

// The one window of the program. Its size and position come from here; the content is the
// application's root view.
class MainWindow : public QMainWindow {
public:
    MainWindow();

    // Makes `content` the window's content without changing the window's frame.
    void installContent(QWidget *content);
};
