/*
 * Builds the history screen around HistoryController: the error box, the empty text and the table
 * share one column, and the floating action menu sits over its lower right corner. The
 * controller's devicesChanged and selectionChanged signals drive showDevices and showSelection.
 * Its notice, problem and linkNotOpened signals become snackbars or a link notice. The constructor
 * records the page view and connects everything before asking the controller to load, so the first
 * signals already reach their slots.
 */
#include "history.h"

#include "appcontext.h"
#include "base/messages.h"
#include "floatingoptions.h"
#include "historycontroller.h"
#include "historytable.h"
#include "net/analytics.h"
#include "widgets/errorbox.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

History::History(AppContext &context, QWidget *parent)
    : Screen(context, msg(QStringLiteral("/common/history")), parent)
    , m_controller(new HistoryController(context, this)) {
    setObjectName(QStringLiteral("historyScreen"));
    nlohmann::ordered_json page;
    page["name"] = "history";
    MixpanelManager::trackEvent(QStringLiteral("page"), page);

    auto *area = new QWidget;
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    // Created without text; showDevices fills it and shows it only when the controller reports a
    // load error.
    m_error = new ErrorBox(QString());
    m_error->hide();
    layout->addWidget(m_error, 0, Qt::AlignTop);

    m_empty = new QLabel(msg(QStringLiteral("/lib/pages/history/no_configured_devices")));
    m_empty->setObjectName(QStringLiteral("historyEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setTextFormat(Qt::PlainText);
    layout->addWidget(m_empty, 1);

    m_table = new HistoryTable(*m_controller);
    layout->addWidget(m_table, 1);
    body()->addWidget(area, 1);

    // Each action acts on the controller's current selection. Clear history is marked destructive,
    // so it is drawn in red.
    m_options = new FloatingOptions(
        {
            {msg(QStringLiteral("/lib/pages/history/floating_option/button/link_to_dashboard")),
             [this] { m_controller->linkToDashboard(); }},
            {msg(QStringLiteral("/lib/pages/history/floating_option/button/export_csv")),
             [this] { m_controller->exportCsv(); }},
            {msg(QStringLiteral("/lib/pages/history/floating_option/button/clear_history")),
             [this] { m_controller->deleteSelected(); }, true},
        },
        area);
    // Keyboard order as the page reads: the header's box, the rows, then the action menu.
    setTabOrder(titleBar()->leading(), m_table->selectAllBox());
    setTabOrder(m_table->selectAllBox(), m_table);
    // first() is the first of the three actions given above; the menu itself orders the rest and
    // then its round button.
    setTabOrder(m_table, m_options->actionButtons().first());

    connect(m_controller, &HistoryController::devicesChanged, this, &History::showDevices);
    connect(m_controller, &HistoryController::selectionChanged, this, &History::showSelection);
    connect(m_controller, &HistoryController::notice, this,
            [this](const QString &message) { ksnackbar(this, message); });
    connect(m_controller, &HistoryController::problem, this,
            [this](const QString &message) { ksnackbarError(this, message); });
    connect(m_controller, &HistoryController::linkNotOpened, this,
            [this](const QString &address) { noticeLinkNotOpened(this, address); });

    m_controller->fecth();
}

void History::showDevices() {
    const bool empty = m_controller->deviceCount() == 0;
    const QString error = m_controller->loadError();
    // With no error the message is emptied, so text from an earlier failure does not stay behind
    // once a reload succeeds.
    m_error->setMessage(error.isEmpty() ? QString()
                                        : QStringLiteral("The history cannot be read: ") + error);
    m_error->setVisible(!error.isEmpty());
    // An unreadable history is not an empty one.
    m_empty->setVisible(empty && error.isEmpty());
    // The table is hidden whenever there are no rows, including when loading failed, leaving only
    // the error box.
    m_table->setVisible(!empty);
}

void History::showSelection() {
    // Every selection change shows the menu closed again, and only while rows are selected.
    m_options->setOpen(false);
    m_options->setVisible(m_controller->hasSelection());
}
