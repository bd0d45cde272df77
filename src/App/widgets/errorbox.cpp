#include "errorbox.h"

#include "icons.h"
#include "theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

ErrorBox::ErrorBox(const QString &message, QWidget *parent)
    : QWidget(parent)
    , m_message(new QLabel(message, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *icon = new QLabel(this);
    // Drawn for the sharpest screen, so the sign stays crisp on a high-density display.
    icon->setPixmap(appIcon(AppIcon::Info, Theme::errorBoxText)
                        .pixmap(QSize(22, 22),
                                QGuiApplication::primaryScreen() ? qApp->devicePixelRatio() : 1.0));
    icon->setAlignment(Qt::AlignTop);
    icon->setAccessibleName(QStringLiteral("Error"));

    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Its own colour: the box's identity, whatever the style gives other labels.
    Theme::setTextLook(m_message, Theme::errorBoxText);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(m_message, 1);
}

QString ErrorBox::message() const {
    return m_message->text();
}

void ErrorBox::setMessage(const QString &message) {
    m_message->setText(message);
}

void ErrorBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::errorBoxBackground);
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
}
