#pragma once

#include <QMainWindow>

class PlatformServices;

// The one window of the program. Its size and position are those it had when it was last
// closed, kept in the platform's preferences and clamped to the screen it falls on now; on the
// first run, the designed size where the screen holds it, else as large as the screen's free
// area, centred. Once the window system has told the frame it draws around the window, the
// whole frame is moved onto the screen if it is not. The content is the application's root
// view.
class MainWindow : public QMainWindow {
public:
    static constexpr QSize designedSize{1180, 820};
    static constexpr QSize smallestSize{720, 560};
    // The preference that holds the geometry (QWidget::saveGeometry()).
    static constexpr auto geometryKey = "window/geometry";

    explicit MainWindow(PlatformServices &services);

    // Makes `content` the window's content without changing the window's frame.
    void installContent(QWidget *content);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    PlatformServices &m_services;
    bool m_watchingFrame = false;
};
