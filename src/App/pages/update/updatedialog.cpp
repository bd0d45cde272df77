#include "updatedialog.h"

#include "appcontext.h"
#include "base/crash.h"
#include "db/updates.h"
#include "navigator.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kCardWidth = 480;
// Room kept around the card in a narrow window.
constexpr int kCardMargin = 24;
QPushButton *textButton(const QString &text, const QString &name) {
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setFlat(true);
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

UpdateDialog::UpdateDialog(AppContext &context, ReleaseInfo release, QWidget *window)
    : QWidget(window)
    , m_context(context)
    , m_release(std::move(release))
    , m_card(new QWidget(this))
    , m_dismiss(textButton(QStringLiteral("Dismiss"), QStringLiteral("updateDismiss")))
    , m_update(textButton(QStringLiteral("Update"), QStringLiteral("updateUpdate"))) {
    setObjectName(QStringLiteral("updateDialog"));
    setAccessibleName(QString::fromLatin1(titleText));

    m_card->setObjectName(QStringLiteral("updateCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setAccessibleName(QString::fromLatin1(titleText));
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 90));
    m_card->setGraphicsEffect(shadow);

    auto *title = new QLabel(QString::fromLatin1(titleText));
    title->setObjectName(QStringLiteral("updateTitle"));
    title->setTextFormat(Qt::PlainText);
    auto *message = new QLabel(QString::fromLatin1(messageText));
    message->setObjectName(QStringLiteral("updateMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(m_dismiss);
    buttons->addWidget(m_update);

    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(24, 24, 16, 12);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addSpacing(16);
    layout->addWidget(message);
    layout->addSpacing(24);
    layout->addLayout(buttons);

    connect(m_dismiss, &QPushButton::clicked, this, &UpdateDialog::dismiss);
    connect(m_update, &QPushButton::clicked, this, &UpdateDialog::openDownloadPage);

    window->installEventFilter(this);
    hide();
}

UpdateDialog *UpdateDialog::find(QWidget *window) {
    if (!window)
        return nullptr;
    // A closed dialog stays a child until it is deleted; it no longer counts.
    for (auto *dialog : window->findChildren<UpdateDialog *>(QString(), Qt::FindDirectChildrenOnly))
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

void UpdateDialog::open() {
    m_focusBeforeOpening = QApplication::focusWidget();
    show();
    placeInWindow();
    raise();
    m_update->setFocus(Qt::PopupFocusReason);
    QAccessibleEvent alert(m_card, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void UpdateDialog::dismiss() {
    try {
        Updates(*m_context.store).setCheckedVersion(m_release.version);
    } catch (const std::exception &error) {
        // The offer comes back at the next check; nothing else is lost.
        reportCrash(error);
    }
    closeDialog();
}

void UpdateDialog::openDownloadPage() {
    const bool opened = m_context.services && openLink(m_context.config, *m_context.services);
    const QString address = downloadPageUrl(m_context.config);
    QWidget *window = parentWidget();
    closeDialog();
    if (!opened && !address.isEmpty())
        noticeLinkNotOpened(window, address, m_context.timing);
}

void UpdateDialog::closeDialog() {
    if (!isVisible())
        return;
    hide();
    if (m_focusBeforeOpening && m_focusBeforeOpening->isVisible())
        m_focusBeforeOpening->setFocus(Qt::PopupFocusReason);
    Q_EMIT closed();
    deleteLater();
}

void UpdateDialog::placeInWindow() {
    auto *window = parentWidget();
    ensurePolished();
    setGeometry(window->rect());
    const int width = qMax(0, qMin(kCardWidth, window->width() - 2 * kCardMargin));
    const int height = m_card->layout()->totalHeightForWidth(width);
    m_card->setGeometry((window->width() - width) / 2, (window->height() - height) / 2, width,
                        height);
}

bool UpdateDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && isVisible()) {
        if (event->type() == QEvent::Resize)
            placeInWindow();
        else if (event->type() == QEvent::ChildAdded)
            // A screen or notice added to the window later would otherwise cover the dialog.
            QTimer::singleShot(0, this, [this] { raise(); });
    }
    return QWidget::eventFilter(watched, event);
}

bool UpdateDialog::focusNextPrevChild(bool) {
    // Tab and Shift+Tab go between the two buttons; the screens beneath are out of reach.
    (m_dismiss->hasFocus() ? m_update : m_dismiss)->setFocus(Qt::TabFocusReason);
    return true;
}

void UpdateDialog::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        closeDialog();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UpdateDialog::mousePressEvent(QMouseEvent *event) {
    // Presses on the card's own empty parts arrive here too; only a press beside it closes.
    if (!m_card->geometry().contains(event->position().toPoint()))
        closeDialog();
    event->accept();
}

void UpdateDialog::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Theme::backdrop);
}

namespace {

// Whether the end-user agreement is still open above the screens.
bool agreementOpen(const AppContext &context) {
    return context.navigator && context.navigator->routes().contains(QStringLiteral("/eula"));
}

void showOffer(AppContext &context, const ReleaseInfo &release, QWidget *anchor) {
    QWidget *window = anchor->window();
    // A rebuilt root view checks again; one offer on screen is enough.
    if (UpdateDialog::find(window))
        return;
    (new UpdateDialog(context, release, window))->open();
}

} // namespace

void offerRelease(AppContext &context, const ReleaseInfo &release, QWidget *anchor) {
    if (!agreementOpen(context)) {
        showOffer(context, release, anchor);
        return;
    }
    // The offer waits beneath the agreement until the agreement has been accepted. The waiter
    // goes with the anchor, so a rebuilt root view (which checks again) drops this offer.
    auto *waiter = new QObject(anchor);
    waiter->setObjectName(QStringLiteral("updateOfferWaiting"));
    QObject::connect(context.navigator, &Navigator::topChanged, waiter,
                     [&context, release, anchor, waiter] {
                         if (agreementOpen(context))
                             return;
                         waiter->deleteLater();
                         QObject::disconnect(context.navigator, nullptr, waiter, nullptr);
                         showOffer(context, release, anchor);
                     });
}

QCoro::Task<> checkUpdate(AppContext &context, QWidget *anchor) {
    const QPointer<QWidget> guard(anchor);
    try {
        const std::optional<ReleaseInfo> release =
            co_await checkUpdateAvailable(context.config, context.timing);
        // The context lives as long as the anchor; once the anchor is gone, so may it be.
        if (!release || !guard || !context.store)
            co_return;
        if (isDismissedRelease(*context.store, *release))
            co_return;
        offerRelease(context, *release, guard);
    } catch (...) {
        reportCrash(std::current_exception());
    }
}
