#include "snackbar.h"

#include "theme.h"

#include <QAccessible>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

Timing &defaultTiming() {
    static Timing timing;
    return timing;
}

constexpr int noticeMinimumHeight = 48;

} // namespace

Snackbar *Snackbar::forWindow(QWidget *window) {
    if (auto *existing = window->findChild<Snackbar *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new Snackbar(window);
}

Timing Snackbar::timing() {
    return defaultTiming();
}

void Snackbar::setTiming(const Timing &timing) {
    defaultTiming() = timing;
}

Snackbar::Snackbar(QWidget *window)
    : QWidget(window)
    , m_label(new QLabel(this))
    , m_slide(new QVariantAnimation(this))
    , m_stay(new QTimer(this)) {
    setObjectName(QStringLiteral("snackbar"));
    // Clicks go to whatever lies beneath, and the notice never takes the keyboard.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);

    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                               .arg(Theme::css(Theme::noticeText))
                               .arg(Theme::bodyTextSize));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(m_label);

    m_stay->setSingleShot(true);
    connect(m_stay, &QTimer::timeout, this, [this] { slideTo(0, m_timing.noticeSlide); });

    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Setting the start and end values also reports a value; only a running slide moves.
        if (m_slide->state() != QAbstractAnimation::Running)
            return;
        m_shown = value.toReal();
        placeInWindow();
    });
    connect(m_slide, &QVariantAnimation::finished, this, &Snackbar::finishSlide);

    window->installEventFilter(this);
    hide();
}

void Snackbar::showMessage(const QString &message, const Timing &timing) {
    m_timing = timing;
    m_label->setText(message);
    m_stay->stop();
    show();
    raise();
    placeInWindow();
    slideTo(1, m_timing.noticeSlide);

    QAccessibleEvent alert(m_label, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QString Snackbar::message() const {
    return m_label->text();
}

bool Snackbar::isShowing() const {
    return isVisible();
}

void Snackbar::slideTo(qreal target, std::chrono::milliseconds fullDuration) {
    m_slide->stop();
    // A slide that starts part way (a new message while sliding out) takes its share of the
    // full duration, so the motion keeps its speed.
    const auto duration = int(fullDuration.count() * qAbs(target - m_shown));
    m_slide->setStartValue(m_shown);
    m_slide->setEndValue(target);
    if (duration <= 0) {
        // A zero-length animation would only finish on the next tick; finish now instead.
        finishSlide();
        return;
    }
    m_slide->setDuration(duration);
    m_slide->start();
}

void Snackbar::finishSlide() {
    m_shown = m_slide->endValue().toReal();
    placeInWindow();
    if (m_shown > 0)
        m_stay->start(m_timing.noticeDuration);
    else
        hide();
}

void Snackbar::placeInWindow() {
    auto *window = parentWidget();
    const int width = window->width();
    const int height = qMax(noticeMinimumHeight, layout()->totalHeightForWidth(width));
    setGeometry(0, window->height() - qRound(height * m_shown), width, height);
}

bool Snackbar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && isVisible()) {
        if (event->type() == QEvent::Resize)
            placeInWindow();
        else if (event->type() == QEvent::ChildAdded)
            // A screen added to the window later would otherwise cover the notice.
            QTimer::singleShot(0, this, [this] { raise(); });
    }
    return QWidget::eventFilter(watched, event);
}

void Snackbar::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Theme::noticeBackground);
}

void ksnackbar(QWidget *anyWidgetInWindow, const QString &message) {
    ksnackbar(anyWidgetInWindow, message, Snackbar::timing());
}

void ksnackbar(QWidget *anyWidgetInWindow, const QString &message, const Timing &timing) {
    if (!anyWidgetInWindow)
        return;
    Snackbar::forWindow(anyWidgetInWindow->window())->showMessage(message, timing);
}

void noticeLinkNotOpened(QWidget *anyWidgetInWindow, const QString &address, const Timing &timing) {
    if (!anyWidgetInWindow)
        return;
    // The notice takes no mouse input, so its text cannot be selected: the address goes to the
    // clipboard, ready to be pasted into a browser.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(address);
    ksnackbar(anyWidgetInWindow,
              QStringLiteral("No web browser could be opened. The address was copied to the "
                             "clipboard: ") +
                  address,
              timing);
}
