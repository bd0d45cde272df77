#include "errorbox.h"

#include "icons.h"
#include "theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>

#include <optional>
#include <utility>

namespace {

// The message: selectable text, so the label lays it out in a text document, and it does that
// again for every size a layout asks of it (twice for a height: once at the width asked, once
// back at its own). The layouts around it ask the same few widths many times while a screen is
// first shown, so each answer is kept until something it depends on changes.
class MessageLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override {
        refresh();
        if (!m_sizeHint)
            m_sizeHint = QLabel::sizeHint();
        return *m_sizeHint;
    }

    QSize minimumSizeHint() const override {
        refresh();
        if (!m_minimumSizeHint)
            m_minimumSizeHint = QLabel::minimumSizeHint();
        return *m_minimumSizeHint;
    }

    int heightForWidth(int width) const override {
        refresh();
        for (const auto &[known, height] : m_heights)
            if (known == width)
                return height;
        const int height = QLabel::heightForWidth(width);
        if (m_heights.size() >= 8)
            m_heights.removeFirst();
        m_heights.append({width, height});
        return height;
    }

private:
    // What the label's sizes are computed from.
    struct Inputs {
        QString text;
        QFont font;
        QMargins contentsMargins;
        int margin = 0;
        int indent = 0;
        Qt::Alignment alignment;
        bool wordWrap = false;
        Qt::TextFormat format = Qt::AutoText;
        QSize minimumSize;
        QSize maximumSize;
        QSizePolicy sizePolicy;
        const QStyle *style = nullptr;

        bool operator==(const Inputs &other) const {
            return text == other.text && font == other.font &&
                   contentsMargins == other.contentsMargins && margin == other.margin &&
                   indent == other.indent && alignment == other.alignment &&
                   wordWrap == other.wordWrap && format == other.format &&
                   minimumSize == other.minimumSize && maximumSize == other.maximumSize &&
                   sizePolicy == other.sizePolicy && style == other.style;
        }
    };

    // Forgets every answer when what they were computed from has changed.
    void refresh() const {
        Inputs now{text(),        font(),        contentsMargins(), margin(),
                   indent(),      alignment(),   wordWrap(),        textFormat(),
                   minimumSize(), maximumSize(), sizePolicy(),      style()};
        if (now == m_inputs)
            return;
        m_inputs = std::move(now);
        m_sizeHint.reset();
        m_minimumSizeHint.reset();
        m_heights.clear();
    }

    mutable Inputs m_inputs;
    mutable std::optional<QSize> m_sizeHint;
    mutable std::optional<QSize> m_minimumSizeHint;
    mutable QList<std::pair<int, int>> m_heights;
};

} // namespace

ErrorBox::ErrorBox(const QString &message, QWidget *parent)
    : QWidget(parent)
    , m_message(new MessageLabel(message, this)) {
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
