/*
 * Builds the logger screen: a read-only monospace log area, a size label and one status button,
 * all fed by a LoggerController that the screen owns. Each changed() from the controller runs
 * rebuild. Rebuild copies the log text and size line and decides what the next press of the button
 * does. The click handler reads only that decision, m_action, and not the controller's state at
 * press time. Destroying the screen closes the controller, which ends any capture.
 */
#include "logger.h"

#include "appcontext.h"
#include "base/messages.h"
#include "loggercontroller.h"
#include "net/net.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {} // namespace

Logger::Logger(AppContext &context, QWidget *parent)
    : Screen(context, msg(QStringLiteral("/common/logs")), parent)
    , m_controller(new LoggerController(*context.link, context.timing, context.services, {}, this))
    , m_logArea(new QPlainTextEdit)
    , m_size(new QLabel)
    , m_button(new QPushButton) {
    setObjectName(QStringLiteral("loggerScreen"));
    // The configuration gives mebibytes, so a setting of 5 becomes 5 * 1024 * 1024 = 5242880 bytes
    // as the file limit.
    m_controller->setMaxFileBytes(context.config.loggerMaxFileMib() * 1024 * 1024);

    m_logArea->setObjectName(QStringLiteral("logArea"));
    m_logArea->setReadOnly(true);
    m_logArea->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_logArea->setAccessibleName(QStringLiteral("Log"));
    m_logArea->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    m_logArea->setFont(mono);

    m_size->setObjectName(QStringLiteral("logSize"));
    m_size->setTextFormat(Qt::PlainText);
    Theme::setTextLook(m_size, Theme::secondaryText, Theme::bodyTextSize);

    m_button->setObjectName(QStringLiteral("statusButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setMinimumHeight(44);
    // The button does what it shows. While a capture starts it still shows Start, and a press
    // then (a second press on a slow monitor) does nothing: it neither stops the capture nor
    // starts another.
    connect(m_button, &QPushButton::clicked, this, [this] {
        // m_action is the button's meaning at the last rebuild, so a press always matches what the
        // user saw.
        switch (m_action) {
        case Action::Start:
            m_controller->start();
            break;
        case Action::Stop:
            m_controller->stop();
            break;
        case Action::None:
            break;
        }
    });

    auto *page = new QVBoxLayout;
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(12);
    page->addWidget(m_logArea, 1);
    page->addWidget(m_size);
    page->addWidget(m_button);
    body()->addLayout(page, 1);

    connect(m_controller, &LoggerController::changed, this, &Logger::rebuild);
    // Rebuilds once now so the screen shows the controller's state before any changed() arrives.
    rebuild();
    setFocusProxy(m_button);
}

Logger::~Logger() {
    // The controller is a child of this screen and still exists here. Closing it bumps its capture
    // number, so a running poll task stops at its next check instead of writing for a screen that
    // is gone.
    m_controller->close();
}

void Logger::rebuild() {
    m_logArea->setPlainText(m_controller->logText());
    m_size->setText(m_controller->sizeLine());
    const bool starting = m_controller->isStarting();
    const bool running = m_controller->isRunning() && !starting;
    // Starting wins over running: starting gives None, running without starting gives Stop, and
    // neither gives Start.
    m_action = running ? Action::Stop : starting ? Action::None : Action::Start;
    m_button->setText(running ? msg(QStringLiteral("/common/stop"))
                              : msg(QStringLiteral("/common/start")));
    // Red while it stops a capture.
    if (m_button->property("role").toString() != (running ? QStringLiteral("stop") : QString())) {
        // A style sheet reads dynamic properties only at polish time, so the button is unpolished
        // and polished again. This happens only when the role really changed, which avoids
        // restyling on every rebuild.
        m_button->setProperty("role", running ? QStringLiteral("stop") : QString());
        m_button->style()->unpolish(m_button);
        m_button->style()->polish(m_button);
        m_button->updateGeometry();
        m_button->update();
    }
    // Read out while the first request runs, as the text stays Start.
    m_button->setAccessibleDescription(starting ? QStringLiteral("Starting") : QString());
}
