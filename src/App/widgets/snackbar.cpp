/*
 * Keeps one notice band per window as a direct child of that window, found or created by
 * forWindow. showMessage sets the band up as a confirmation or an error and slides it in through
 * Slide, whose signals place it at the window's bottom. When a confirmation's slide-in finishes,
 * the stay timer starts; the timer or dismiss slides the band out, and it hides at the end. A
 * filter on the window re-places the band on resize and raises it above children added later.
 */
#include "snackbar.h"

#include "slide.h"
#include "theme.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

Timing &defaultTiming() {
    // One timing shared by every window, changed by setTiming.
    static Timing timing;
    return timing;
}

constexpr int noticeMinimumHeight = 48;

} // namespace

Snackbar *Snackbar::forWindow(QWidget *window) {
    // Only direct children are searched, which is where the constructor puts the notice.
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
    , m_dismiss(new QPushButton(QStringLiteral("Dismiss"), this))
    , m_slide(new Slide(this))
    , m_stay(new QTimer(this)) {
    setObjectName(QStringLiteral("snackbar"));
    setAccessibleName(QStringLiteral("Notice"));
    // A confirmation lets clicks through to whatever lies beneath and never takes the keyboard;
    // an error changes both while it shows.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);

    m_label->setObjectName(QStringLiteral("snackbarText"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    Theme::setTextLook(m_label, Theme::noticeText, Theme::bodyTextSize);
    m_dismiss->setObjectName(QStringLiteral("dismissNotice"));
    m_dismiss->setCursor(Qt::PointingHandCursor);
    m_dismiss->setAutoDefault(false);
    m_dismiss->hide();
    connect(m_dismiss, &QPushButton::clicked, this, &Snackbar::dismiss);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(16);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_dismiss, 0, Qt::AlignVCenter);

    m_stay->setSingleShot(true);
    connect(m_stay, &QTimer::timeout, this, &Snackbar::dismiss);

    connect(m_slide, &Slide::moved, this, &Snackbar::placeInWindow);
    // The band is placed once more at the slide's end value. It is then hidden if it slid out, or,
    // for a confirmation, left up for noticeDuration before dismiss runs.
    connect(m_slide, &Slide::finished, this, [this] {
        placeInWindow();
        if (m_slide->shown() <= 0)
            hide();
        else if (m_kind == Kind::Confirmation)
            m_stay->start(m_timing.noticeDuration);
    });

    window->installEventFilter(this);
    // Starts hidden, so isShowing is false until the first message.
    hide();
}

void Snackbar::showMessage(const QString &message, const Timing &timing, Kind kind) {
    const bool error = kind == Kind::Error;
    // The keyboard leaves a notice that stops taking it, for the screen beneath.
    if (!error && isAncestorOf(QApplication::focusWidget()))
        QApplication::focusWidget()->clearFocus();
    m_timing = timing;
    m_kind = kind;
    m_label->setText(message);
    m_label->setTextInteractionFlags(
        error ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::NoTextInteraction);
    m_label->setFocusPolicy(error ? Qt::StrongFocus : Qt::NoFocus);
    m_label->setContextMenuPolicy(error ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    m_dismiss->setVisible(error);
    setAttribute(Qt::WA_TransparentForMouseEvents, !error);
    // A pending dismiss from the last confirmation must not cut this message short; the stay
    // restarts when the slide-in finishes. If the band is already fully shown, slideTo(1) has
    // nothing to cover and finishes at once, which restarts the stay.
    m_stay->stop();
    show();
    raise();
    // Placed before sliding, so a new notice starts from shown 0, below the bottom edge.
    placeInWindow();
    m_slide->slideTo(1, m_timing.noticeSlide);

    // The alert lets a screen reader announce the message without focus moving to it.
    QAccessibleEvent alert(m_label, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void Snackbar::dismiss() {
    m_stay->stop();
    // Already hidden: there is nothing to slide out, and focus is left as it is.
    if (!isVisible())
        return;
    // The keyboard goes back to the screen rather than to nowhere: to the next control after
    // the notice in the window's Tab order.
    if (isAncestorOf(QApplication::focusWidget())) {
        // The walk stops when it comes back round to the notice, so a window with no other Tab
        // stop leaves focus where it is.
        for (QWidget *next = nextInFocusChain(); next && next != this;
             next = next->nextInFocusChain()) {
            if (!isAncestorOf(next) && next->isVisible() && next->isEnabled() &&
                (next->focusPolicy() & Qt::TabFocus)) {
                next->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    // The finished handler hides the band once shown reaches 0.
    m_slide->slideTo(0, m_timing.noticeSlide);
}

void Snackbar::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && m_kind == Kind::Error) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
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
    // At least 48 pixels tall, otherwise as tall as the layout needs for the word-wrapped text at
    // the window's width.
    const int height = qMax(noticeMinimumHeight, layout()->totalHeightForWidth(width));
    // Example: a window 600 high, a band 48 high and shown 0.5 give y = 576, with half the band
    // showing; shown 0 puts the band at 600, just below the edge.
    setGeometry(0, window->height() - qRound(height * m_slide->shown()), width, height);
}

bool Snackbar::eventFilter(QObject *watched, QEvent *event) {
    // While hidden, the band is neither placed nor raised; showMessage places and raises it before
    // it appears.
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

void ksnackbarError(QWidget *anyWidgetInWindow, const QString &message) {
    ksnackbarError(anyWidgetInWindow, message, Snackbar::timing());
}

void ksnackbarError(QWidget *anyWidgetInWindow, const QString &message, const Timing &timing) {
    if (!anyWidgetInWindow)
        return;
    Snackbar::forWindow(anyWidgetInWindow->window())
        ->showMessage(message, timing, Snackbar::Kind::Error);
}

void dismissNotice(QWidget *anyWidgetInWindow) {
    if (!anyWidgetInWindow)
        return;
    QWidget *window = anyWidgetInWindow->window();
    // Looks for a notice without creating one, so a window that never had a notice gets none.
    if (auto *notice = window->findChild<Snackbar *>(QString(), Qt::FindDirectChildrenOnly))
        notice->dismiss();
}

void noticeLinkNotOpened(QWidget *anyWidgetInWindow, const QString &address, const Timing &timing) {
    if (!anyWidgetInWindow)
        return;
    // The address goes to the clipboard, ready to be pasted into a browser; the notice stays,
    // and its text can be selected too.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(address);
    ksnackbarError(anyWidgetInWindow,
                   QStringLiteral("No web browser could be opened. The address was copied to "
                                  "the clipboard: ") +
                       address,
                   timing);
}
