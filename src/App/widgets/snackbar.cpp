#include "snackbar.h"

#include "slide.h"
#include "theme.h"

#include <QAccessible>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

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
    , m_slide(new Slide(this))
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
    connect(m_stay, &QTimer::timeout, this, [this] { m_slide->slideTo(0, m_timing.noticeSlide); });

    connect(m_slide, &Slide::moved, this, &Snackbar::placeInWindow);
    connect(m_slide, &Slide::finished, this, [this] {
        placeInWindow();
        if (m_slide->shown() > 0)
            m_stay->start(m_timing.noticeDuration);
        else
            hide();
    });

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
    m_slide->slideTo(1, m_timing.noticeSlide);

    QAccessibleEvent alert(m_label, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QString Snackbar::message() const {
    return m_label->text();
}

bool Snackbar::isShowing() const {
    return isVisible();
}

void Snackbar::placeInWindow() {
    auto *window = parentWidget();
    const int width = window->width();
    const int height = qMax(noticeMinimumHeight, layout()->totalHeightForWidth(width));
    setGeometry(0, window->height() - qRound(height * m_slide->shown()), width, height);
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
