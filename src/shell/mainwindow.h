#pragma once

#include <QMainWindow>

// The one window of the program. Its size and position come from here: the designed size
// where the screen holds it, else as large as the screen's free area, centred; the content is
// the application's root view.
class MainWindow : public QMainWindow {
public:
    static constexpr QSize designedSize{1180, 820};
    static constexpr QSize smallestSize{720, 560};

    MainWindow();

    // Makes `content` the window's content without changing the window's frame.
    void installContent(QWidget *content);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_placedWithFrame = false;
};
