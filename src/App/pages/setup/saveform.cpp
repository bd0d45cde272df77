#include "saveform.h"

#include "base/messages.h"
#include "widgets/busyindicator.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>

SaveForm::SaveForm(QWidget *parent)
    : QWidget(parent)
    , m_button(new QPushButton(msg(QStringLiteral("/lib/pages/setup/form/configure_device")), this))
    , m_indicator(new BusyIndicator(this)) {
    setObjectName(QStringLiteral("saveForm"));
    m_button->setObjectName(QStringLiteral("configureDeviceButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setMinimumWidth(180);
    m_indicator->setObjectName(QStringLiteral("saveBusyIndicator"));
    m_indicator->setAccessibleName(QStringLiteral("Saving"));
    m_indicator->setFocusPolicy(Qt::StrongFocus);
    m_indicator->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(m_button, 0, Qt::AlignCenter);
    layout->addWidget(m_indicator, 0, Qt::AlignCenter);
    // The same height in both states, so the page does not jump.
    setMinimumHeight(qMax(m_button->sizeHint().height(), BusyIndicator::defaultSize) + 16);

    connect(m_button, &QPushButton::clicked, this, &SaveForm::saveRequested);

    // Ctrl+S anywhere in the window while the page shows (a dialog above it takes the keys
    // itself), as a press of the button would; nothing while a save runs.
    auto *saveKey = new QShortcut(QKeySequence::Save, this);
    saveKey->setContext(Qt::WindowShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] {
        if (!m_busy && m_button->isEnabled())
            m_button->click();
    });
    m_button->setToolTip(m_button->text() + QStringLiteral(" (") +
                         QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText) +
                         QLatin1Char(')'));
}

QWidget *SaveForm::busyIndicator() const {
    return m_indicator;
}

void SaveForm::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    const bool hadFocus = (busy ? static_cast<QWidget *>(m_button) : m_indicator)->hasFocus();
    m_indicator->setVisible(busy);
    m_button->setVisible(!busy);
    // The keyboard stays here instead of jumping to another control while the button is gone.
    if (hadFocus)
        (busy ? static_cast<QWidget *>(m_indicator) : m_button)->setFocus(Qt::OtherFocusReason);
    Q_EMIT busyChanged(busy);
}
