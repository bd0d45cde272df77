/*
 * Builds the Configure button with a busy indicator beside it in one centred row, and switches
 * between the two. setBusy shows one of them at a time, moves keyboard focus across when the one
 * being hidden had it, and emits busyChanged only when the state really changes. A click on the
 * inner button is passed on as configureRequested, so callers connect to this widget rather than
 * to the button.
 */
#include "noconnectedbutton.h"

#include "base/messages.h"
#include "widgets/busyindicator.h"

#include <QHBoxLayout>
#include <QPushButton>

constexpr int indicatorSize = BusyIndicator::defaultSize;

NoConnectedButton::NoConnectedButton(QWidget *parent)
    : QWidget(parent)
    , m_button(new QPushButton(msg(QStringLiteral("/common/configure")), this))
    , m_indicator(new BusyIndicator(this)) {
    m_button->setObjectName(QStringLiteral("configureButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setMinimumWidth(160);

    m_indicator->setObjectName(QStringLiteral("busyIndicator"));
    m_indicator->setAccessibleName(QStringLiteral("Connecting"));
    m_indicator->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button, 0, Qt::AlignCenter);
    layout->addWidget(m_indicator, 0, Qt::AlignCenter);
    // The same height in both states, so the text above does not move.
    setMinimumHeight(qMax(m_button->sizeHint().height(), indicatorSize));

    connect(m_button, &QPushButton::clicked, this, &NoConnectedButton::configureRequested);
}

void NoConnectedButton::setBusy(bool busy) {
    // Setting the state it already has does nothing and emits nothing.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        const bool hadFocus = m_button->hasFocus();
        m_indicator->show();
        // Keep the keyboard here rather than letting it jump to another control while the
        // button is gone.
        if (hadFocus)
            m_indicator->setFocus(Qt::OtherFocusReason);
        // Hidden only after focus has moved, because hiding the focused button would pass focus to
        // the next control in the tab chain.
        m_button->hide();
    } else {
        const bool hadFocus = m_indicator->hasFocus();
        m_button->show();
        if (hadFocus)
            m_button->setFocus(Qt::OtherFocusReason);
        m_indicator->hide();
    }
    Q_EMIT busyChanged(busy);
}
