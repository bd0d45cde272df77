#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QPushButton;
class Slide;

// The navigation drawer: a panel that slides in from the left over its host (a screen), with
// the rest of the host dimmed. It lists History, Profiles (the profile manager), Debug (in
// developer mode only) and Settings, and the tool's version at the bottom. Choosing an entry
// closes the drawer and asks for the entry's route; Escape or a click on the dimmed part closes
// it. While open it holds the keyboard focus.
class AppDrawer : public QWidget {
    Q_OBJECT

public:
    // Asked each time the drawer opens; the Debug entry is shown only when it answers true.
    using DeveloperMode = std::function<bool()>;

    static constexpr auto versionText = "v2.6.2 (539)";
    static constexpr std::chrono::milliseconds defaultSlideDuration{250};

    // Covers `host` while open; hidden until openDrawer().
    AppDrawer(DeveloperMode developerMode, QWidget *host);

    bool isOpen() const { return m_open; }

    std::chrono::milliseconds slideDuration() const { return m_slideDuration; }
    void setSlideDuration(std::chrono::milliseconds duration) { m_slideDuration = duration; }

public slots:
    void openDrawer();
    void closeDrawer();

signals:
    // "/history", "/profiles", "/debug" or "/settings", sent after the drawer has started
    // closing.
    void routeRequested(const QString &route);
    void opened();
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *addEntry(const QString &route);
    void placeInHost();
    QList<QPushButton *> visibleEntries() const;

    DeveloperMode m_developerMode;
    QWidget *m_panel;
    QPushButton *m_history;
    QPushButton *m_profiles;
    QPushButton *m_debug;
    QPushButton *m_settings;
    QLabel *m_version;
    // 0: closed, out of sight; 1: fully open.
    Slide *m_slide;
    std::chrono::milliseconds m_slideDuration = defaultSlideDuration;
    bool m_open = false;
    QPointer<QWidget> m_focusBeforeOpening;
};
