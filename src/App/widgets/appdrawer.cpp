/*
 * Builds the drawer's panel of four route buttons and a version label, and animates it with a
 * Slide whose shown() fraction runs from 0 (closed) to 1 (open). openDrawer and closeDrawer only
 * flip m_open, move focus and start the slide. placeInHost, called on every slide step, at the
 * slide's end and when the host resizes, sets the geometry from shown(), and paintEvent dims the
 * host by the same fraction. The overlay hides itself once a close has slid to zero.
 */
#include "appdrawer.h"

#include "base/messages.h"
#include "slide.h"
#include "theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int panelWidth = 304;
// Part of the host that stays visible (and clickable, to close) beside a full-width panel.
constexpr int minimumBackdrop = 56;

} // namespace

AppDrawer::AppDrawer(DeveloperMode developerMode, QWidget *host)
    : QWidget(host)
    , m_developerMode(std::move(developerMode))
    , m_panel(new QWidget(this))
    , m_slide(new Slide(this)) {
    setObjectName(QStringLiteral("appDrawer"));
    m_panel->setObjectName(QStringLiteral("drawerPanel"));
    // A plain QWidget draws no style-sheet background without this attribute.
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setAccessibleName(msg(QStringLiteral("/tool/drawer/menu")));

    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(50);
    // Entries get their text only in openDrawer, so they are blank until the first opening.
    m_history = addEntry(QStringLiteral("/history"));
    m_profiles = addEntry(QStringLiteral("/profiles"));
    m_debug = addEntry(QStringLiteral("/debug"));
    m_settings = addEntry(QStringLiteral("/settings"));
    layout->addStretch(1);
    m_version = new QLabel(QString::fromLatin1(versionText), m_panel);
    m_version->setObjectName(QStringLiteral("drawerVersion"));
    layout->addWidget(m_version);

    // The finish handler also hides the overlay once fully closed, so a closed drawer no longer
    // catches clicks meant for the host.
    connect(m_slide, &Slide::moved, this, &AppDrawer::placeInHost);
    connect(m_slide, &Slide::finished, this, [this] {
        placeInHost();
        if (m_slide->shown() <= 0)
            hide();
    });

    // Watching the host keeps the overlay sized to it while shown; see eventFilter.
    host->installEventFilter(this);
    hide();
}

QPushButton *AppDrawer::addEntry(const QString &route) {
    auto *entry = new QPushButton(m_panel);
    entry->setObjectName(QStringLiteral("drawerEntry"));
    entry->setCursor(Qt::PointingHandCursor);
    m_panel->layout()->addWidget(entry);
    // route is copied into the lambda, so each button emits its own path.
    connect(entry, &QPushButton::clicked, this, [this, route] {
        closeDrawer();
        emit routeRequested(route);
    });
    return entry;
}

void AppDrawer::openDrawer() {
    // A second open is ignored, so the focus recorded at the first opening is not replaced by
    // focus already inside the drawer.
    if (m_open)
        return;
    m_open = true;

    // Built afresh on every opening: the language or developer mode may have changed.
    m_history->setText(msg(QStringLiteral("/common/history")));
    m_profiles->setText(msg(QStringLiteral("/tool/profiles/title")));
    m_debug->setText(msg(QStringLiteral("/common/debug")));
    m_settings->setText(msg(QStringLiteral("/common/settings")));
    // Without a callback, the Debug entry stays hidden.
    m_debug->setVisible(m_developerMode && m_developerMode());

    // Held in a QPointer, so a widget deleted while the drawer is open reads as null on close.
    m_focusBeforeOpening = QApplication::focusWidget();
    show();
    raise();
    // Placed before the slide starts, so the first frame already covers the host at its current
    // size.
    placeInHost();
    m_history->setFocus(Qt::PopupFocusReason);
    m_slide->slideTo(1, m_slideDuration);
    emit opened();
}

void AppDrawer::closeDrawer() {
    if (!m_open)
        return;
    m_open = false;
    // Focus goes back to the widget that had it before opening if it still exists and is visible;
    // otherwise it is cleared when it sits inside the drawer, so no entry keeps it after hiding.
    if (m_focusBeforeOpening && m_focusBeforeOpening->isVisible())
        m_focusBeforeOpening->setFocus(Qt::PopupFocusReason);
    else if (hasFocus() || isAncestorOf(QApplication::focusWidget()))
        QApplication::focusWidget()->clearFocus();
    // The overlay is not hidden here; the finished handler hides it once shown() reaches 0.
    m_slide->slideTo(0, m_slideDuration);
    emit closed();
}

void AppDrawer::placeInHost() {
    auto *host = parentWidget();
    setGeometry(host->rect());
    // Width is panelWidth but leaves minimumBackdrop of the host visible: on a 300-pixel host 300
    // - 56 = 244, so the panel is 244 wide; on a 40-pixel host it is 0.
    const int width = qMin(panelWidth, qMax(0, host->width() - minimumBackdrop));
    // x runs from -width at shown 0 to 0 at shown 1; with width 304 and shown 0.5 the panel starts
    // at -152.
    m_panel->setGeometry(qRound(-width * (1 - m_slide->shown())), 0, width, host->height());
    update();
}

QList<QPushButton *> AppDrawer::visibleEntries() const {
    QList<QPushButton *> entries;
    // Visibility is judged relative to the panel, so only an entry's own hidden flag counts, such
    // as Debug outside developer mode.
    for (auto *entry : {m_history, m_profiles, m_debug, m_settings}) {
        if (entry->isVisibleTo(m_panel))
            entries.append(entry);
    }
    return entries;
}

bool AppDrawer::eventFilter(QObject *watched, QEvent *event) {
    // Resizes while hidden are ignored, because openDrawer places the overlay anew.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        placeInHost();
    return QWidget::eventFilter(watched, event);
}

bool AppDrawer::focusNextPrevChild(bool next) {
    // Tab and Shift+Tab go round the entries; the screen beneath is out of reach while open.
    const auto entries = visibleEntries();
    if (entries.isEmpty())
        return false;
    int index = entries.indexOf(qobject_cast<QPushButton *>(QApplication::focusWidget()));
    // With 3 entries and focus on index 2, next gives (2+1)%3 = 0 and previous gives (2+2)%3 = 1;
    // focus on no entry lands on the first.
    index = index < 0 ? 0 : (index + (next ? 1 : entries.size() - 1)) % entries.size();
    entries.at(index)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void AppDrawer::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        closeDrawer();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppDrawer::mousePressEvent(QMouseEvent *event) {
    // Presses on the panel's empty parts arrive here too; only the dimmed part closes. The
    // panel counts with its open place, so a quick second click on the menu button, landing
    // while the panel still slides in, does not close it again.
    const QRect openPanel(0, 0, m_panel->width(), height());
    if (!openPanel.contains(event->position().toPoint()))
        closeDrawer();
    // Accepted either way, so the press does not reach the host beneath.
    event->accept();
}

void AppDrawer::paintEvent(QPaintEvent *) {
    QColor dim = Theme::backdrop;
    // The backdrop's own alpha is scaled by shown(), so the dimming fades with the panel.
    dim.setAlphaF(dim.alphaF() * m_slide->shown());
    QPainter(this).fillRect(rect(), dim);
}
