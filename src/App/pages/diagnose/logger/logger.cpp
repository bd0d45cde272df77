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
#include <QVBoxLayout>

namespace {

const QString stopStyle = QStringLiteral(
    "QPushButton { background: #D32F2F; color: white; border: none; border-radius: 4px; "
    "padding: 10px; font-size: 15px; }"
    "QPushButton:hover { background: #C62828; }"
    "QPushButton:pressed { background: #B71C1C; }"
    "QPushButton:focus { border: 2px solid #7F0000; }");

} // namespace

Logger::Logger(AppContext &context, QWidget *parent)
    : Screen(context, msg(QStringLiteral("/common/logs")), parent)
    , m_controller(new LoggerController(*context.link, context.timing, context.services, {}, this))
    , m_logArea(new QPlainTextEdit)
    , m_size(new QLabel)
    , m_button(new QPushButton) {
    setObjectName(QStringLiteral("loggerScreen"));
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
    m_size->setStyleSheet(QStringLiteral("font-size: %1px; color: %2;")
                              .arg(Theme::bodyTextSize)
                              .arg(Theme::css(Theme::secondaryText)));

    m_button->setObjectName(QStringLiteral("statusButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setMinimumHeight(44);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_controller->isRunning())
            m_controller->stop();
        else
            m_controller->start();
    });

    auto *page = new QVBoxLayout;
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(12);
    page->addWidget(m_logArea, 1);
    page->addWidget(m_size);
    page->addWidget(m_button);
    body()->addLayout(page, 1);

    connect(m_controller, &LoggerController::changed, this, &Logger::rebuild);
    rebuild();
    setFocusProxy(m_button);
}

Logger::~Logger() {
    m_controller->close();
}

void Logger::rebuild() {
    m_logArea->setPlainText(m_controller->logText());
    m_size->setText(m_controller->sizeLine());
    const bool running = m_controller->isRunning();
    m_button->setText(running ? msg(QStringLiteral("/common/stop"))
                              : msg(QStringLiteral("/common/start")));
    m_button->setStyleSheet(running ? stopStyle : QString());
}
