/*
 * Shows a DebugController's readings as a column of tiles. LiveSensorView owns the controller and
 * rebuilds on every changed(): with no items it shows a centred waiting hint and spinner;
 * otherwise it builds a new column of DebugTile widgets, newest first, in a scroll area that keeps
 * its scroll position across rebuilds. A round refresh button floats over the bottom right corner;
 * it empties the controller's list, which sends the view back to waiting until the next set
 * arrives. Each DebugTile paints its own rounded background and, when it is the newest, animates
 * its color property from the newest colour to the usual tile colour.
 */
#include "livesensorview.h"

#include "appcontext.h"
#include "base/messages.h"
#include "debugcontroller.h"
#include "net/analytics.h"
#include "pages/diagnose/diagnosewidgets.h"
#include "widgets/busyindicator.h"
#include "widgets/desktopview.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int refreshSize = 56;

// A circular arrow, drawn in `color`.
QIcon refreshIcon(const QColor &color) {
    // Drawn at 48 pixels and shown at 28, so the icon is scaled down rather than up.
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 4.5);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const QRectF ring(10, 10, 28, 28);
    // Qt arc angles are in sixteenths of a degree: the ring starts at 60 degrees and sweeps 290,
    // leaving a 70-degree gap between 350 and 60 where the head sits.
    painter.drawArc(ring, 60 * 16, 290 * 16);
    // The arrow head at the open end of the ring (at about one o'clock).
    QPainterPath head;
    head.moveTo(26, 3);
    head.lineTo(37, 10.5);
    head.lineTo(25.5, 17);
    head.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(head);
    return QIcon(pixmap);
}

QString readingsHtml(const QList<std::pair<QString, QString>> &readings) {
    QStringList parts;
    for (const auto &[label, value] : readings)
        parts << QStringLiteral("<span style=\"font-size:16px; font-weight:500;\">%1</span>"
                                "&nbsp;<span style=\"font-size:13px;\">%2</span>")
                     .arg(label.toHtmlEscaped(), value.toHtmlEscaped());
    // Two spaces, a bar, two spaces; lines may break after the bar.
    return parts.join(QStringLiteral("&nbsp; |&nbsp; "));
}

} // namespace

DebugTile::DebugTile(const QString &title, const QList<std::pair<QString, QString>> &readings,
                     bool newest, QWidget *parent)
    : QWidget(parent)
    , m_color(newest ? LiveSensorView::newestColor : LiveSensorView::tileColor)
    , m_title(title) {
    setObjectName(QStringLiteral("debugTile"));
    // Builds the same plain line that DebugController::text gives, for readingsText and the
    // accessible name.
    QStringList parts;
    for (const auto &[label, value] : readings)
        parts << label + QLatin1Char(' ') + value;
    m_readings = parts.join(QStringLiteral("  |  "));

    auto *heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("tileTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Theme::setTextLook(heading, Theme::text, 16, QFont::Medium);
    auto *paragraph = new QLabel(readingsHtml(readings));
    paragraph->setObjectName(QStringLiteral("tileReadings"));
    paragraph->setTextFormat(Qt::RichText);
    paragraph->setWordWrap(true);
    paragraph->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Theme::setTextLook(paragraph, Theme::text);
    // A screen reader reads the readings as plain text, not as markup.
    paragraph->setAccessibleName(m_readings);
    setAccessibleName(title);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    layout->addWidget(heading);
    layout->addWidget(paragraph);

    if (newest) {
        // Green at first, then the usual colour after 400 ms, eased out over 300 ms.
        auto *fade = new QPropertyAnimation(this, "color", this);
        fade->setStartValue(LiveSensorView::newestColor);
        fade->setEndValue(LiveSensorView::tileColor);
        fade->setDuration(300);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        // The timer has fade as its context, so if the tile is deleted within 400 ms the start
        // never runs.
        QTimer::singleShot(400, fade, [fade] { fade->start(); });
    }
}

void DebugTile::setColor(const QColor &color) {
    m_color = color;
    // Each animation step sets the color property, and update() repaints with the new fill.
    update();
}

QString DebugTile::titleText() const {
    return m_title;
}

QString DebugTile::readingsText() const {
    return m_readings;
}

void DebugTile::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_color);
    painter.setPen(QPen(QColor(0xDD, 0xE3, 0xE8), 1));
    // The half-pixel inset puts the 1-pixel border on whole pixels inside the widget instead of
    // splitting it across the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

LiveSensorView::LiveSensorView(AppContext &context, QWidget *parent)
    : Screen(context, msg(QStringLiteral("/common/debug")), parent)
    , m_controller(new DebugController(*context.link, context.timing, this))
    , m_stack(new QStackedLayout)
    , m_scroll(new QScrollArea)
    , m_list(nullptr)
    , m_refresh(new QToolButton(this)) {
    setObjectName(QStringLiteral("liveSensorView"));
    m_scroll->setAccessibleName(msg(QStringLiteral("/common/debug")));

    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    properties["name"] = "debug";
    MixpanelManager::trackEvent(QStringLiteral("page"), properties);

    // While nothing has come in: the hint above a spinner, centred.
    auto *waitingContent = new QWidget;
    auto *waitingColumn = new QVBoxLayout(waitingContent);
    waitingColumn->setSpacing(24);
    waitingColumn->addStretch(1);
    auto *hint = new QLabel(msg(QStringLiteral("/lib/pages/debug/connect_to_device")));
    hint->setObjectName(QStringLiteral("waitingText"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    Theme::setTextLook(hint, Theme::text, Theme::hintTextSize);
    waitingColumn->addWidget(hint);
    waitingColumn->addWidget(new BusyIndicator(QStringLiteral("Waiting for readings")), 0,
                             Qt::AlignHCenter);
    waitingColumn->addStretch(1);
    m_waiting = new DesktopView(waitingContent, 24);
    m_waiting->setObjectName(QStringLiteral("waitingView"));

    m_scroll->setObjectName(QStringLiteral("readingsList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);

    m_stack->addWidget(m_waiting);
    m_stack->addWidget(m_scroll);
    body()->addLayout(m_stack, 1);

    const QString refresh = msg(QStringLiteral("/common/refresh"));
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setIcon(refreshIcon(Theme::onBrand));
    m_refresh->setIconSize(QSize(28, 28));
    m_refresh->setFixedSize(refreshSize, refreshSize);
    m_refresh->setToolTip(refresh);
    m_refresh->setAccessibleName(refresh);
    m_refresh->setCursor(Qt::PointingHandCursor);
    // Refresh only empties the list; the read loop keeps running, and the next set lands in the
    // empty list.
    connect(m_refresh, &QToolButton::clicked, m_controller, &DebugController::reset);

    connect(m_controller, &DebugController::changed, this, &LiveSensorView::rebuild);
    // Called once here so the waiting page shows before any set arrives.
    rebuild();
}

void LiveSensorView::rebuild() {
    const QList<DebugController::Item> &items = m_controller->items();
    if (items.isEmpty()) {
        m_stack->setCurrentWidget(m_waiting);
    } else {
        // Every rebuild makes the whole column anew rather than adding a tile to the old one.
        auto *content = new QWidget;
        m_list = new QVBoxLayout(content);
        m_list->setContentsMargins(0, 0, 0, 0);
        m_list->setSpacing(20);
        for (const DebugController::Item &item : items)
            m_list->addWidget(new DebugTile(DebugController::title(item.data),
                                            DebugController::readings(item.data), item.newest));
        m_list->addStretch(1);
        // Room below the last tile, so the floating button does not cover it.
        m_list->addSpacing(refreshSize);
        auto *view = new DesktopView(content, 24);
        view->setAutoFillBackground(false);
        // Read before the old content is deleted and restored after the new content is set, so the
        // scroll offset stays the same across a rebuild.
        const int scrolled =
            m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
        // takeWidget hands the old content back to the caller; deleting it frees the old tiles and
        // their animations.
        delete m_scroll->takeWidget();
        m_scroll->setWidget(view);
        m_scroll->verticalScrollBar()->setValue(scrolled);
        m_stack->setCurrentWidget(m_scroll);
    }
    // The button is a child laid over the stack, not part of a layout, so it is raised again after
    // each change to stay on top.
    m_refresh->raise();
}

void LiveSensorView::resizeEvent(QResizeEvent *event) {
    Screen::resizeEvent(event);
    placeRefresh();
}

void LiveSensorView::placeRefresh() {
    // 24 pixels in from the right and bottom edges, redone on every resize because no layout
    // places the button.
    m_refresh->move(width() - refreshSize - 24, height() - refreshSize - 24);
    m_refresh->raise();
}
