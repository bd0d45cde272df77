#pragma once

#include "net/updatecheck.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

struct AppContext;
class QLabel;
class QPushButton;

// The offer of a newer release of the tool: a card in the middle of the window, over the
// dimmed screens. "Dismiss" records the version so that it is not offered again; "Update"
// opens the download page and records nothing. A click beside the card, or Escape, closes it
// without recording anything. While it is shown the keyboard stays on its two buttons.
class UpdateDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr auto titleText = "Update Available";
    static constexpr auto messageText =
        "A new update is available for the Norvessa Configuration Tool";

    // Covers `window`; shown by open().
    UpdateDialog(AppContext &context, ReleaseInfo release, QWidget *window);

    // The dialog on screen over `window`, or none.
    static UpdateDialog *find(QWidget *window);

    void open();

    const ReleaseInfo &release() const { return m_release; }
    QWidget *card() const { return m_card; }
    QPushButton *dismissButton() const { return m_dismiss; }
    QPushButton *updateButton() const { return m_update; }

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void dismiss();
    void openDownloadPage();
    void closeDialog();
    void placeInWindow();

    AppContext &m_context;
    ReleaseInfo m_release;
    QWidget *m_card;
    QPushButton *m_dismiss;
    QPushButton *m_update;
    QPointer<QWidget> m_focusBeforeOpening;
};

// Asks the release server for a newer release and, when there is one to offer, shows the
// dialog over the window of `anchor` (see offerRelease). Started without waiting each time the root
// view is built; `context` must live as long as `anchor`. When `anchor` is gone by the time the
// answer arrives, nothing is shown. Never throws: failures are printed or reported, never shown.
QCoro::Task<> checkUpdate(AppContext &context, QWidget *anchor);
