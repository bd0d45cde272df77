#include "errorbox.h"

#include "icons.h"
#include "theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QTextFrame>
#include <QtMath>

#include <memory>
#include <utility>

namespace {

// The message: selectable text, which the label lays out in a text document. For every size a
// layout asks, the label lays its document out at that width and then again at its own (the
// document is also what it paints), and the layouts around it ask the same few widths many
// times while a screen is first shown: most of the start went into this. The sizes are measured
// here instead, the same way, in a document of their own that is laid out once per width asked
// and kept until the text, the font or the label's spacing change.
class MessageLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override {
        if (!measured())
            return QLabel::sizeHint();
        hints();
        return m_sizeHint;
    }

    QSize minimumSizeHint() const override {
        if (!measured())
            return QLabel::minimumSizeHint();
        hints();
        return m_minimumSizeHint;
    }

    int heightForWidth(int width) const override {
        if (!measured())
            return QLabel::heightForWidth(width);
        refresh();
        for (const auto &[known, height] : m_heights)
            if (known == width)
                return height;
        const int height = sizeForWidth(width).height();
        if (m_heights.size() >= 8)
            m_heights.removeFirst();
        m_heights.append({width, height});
        return height;
    }

protected:
    bool event(QEvent *event) override {
        const bool handled = QLabel::event(event);
        // Polished, the label has made its document; before its first paint it fills it and sets
        // it up step by step, each step laying the whole text out again at the document's width.
        // With no width yet, only the last step, which gives it its width, lays it out.
        if (event->type() == QEvent::Polish) {
            if (auto *document = findChild<QTextDocument *>())
                document->setPageSize(QSizeF(0, 0));
        }
        return handled;
    }

private:
    // What the sizes are computed from.
    struct Inputs {
        QString text;
        QFont font;
        QMargins contentsMargins;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        Qt::Alignment alignment;
        QSize minimumSize;

        bool operator==(const Inputs &other) const {
            return text == other.text && font == other.font &&
                   contentsMargins == other.contentsMargins && margin == other.margin &&
                   indent == other.indent && frameWidth == other.frameWidth &&
                   alignment == other.alignment && minimumSize == other.minimumSize;
        }
    };

    // Word-wrapped plain text in a document: the case measured here. Anything else (no text
    // included) is left to the label.
    bool measured() const {
        return !text().isEmpty() && wordWrap() && textFormat() == Qt::PlainText &&
               (textInteractionFlags() &
                (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable));
    }

    // Forgets every size when what they were computed from has changed, and sets the document
    // up as the label sets up its own.
    void refresh() const {
        Inputs now{text(),   font(),       contentsMargins(), margin(),
                   indent(), frameWidth(), alignment(),       minimumSize()};
        if (m_document && now == m_inputs)
            return;
        m_inputs = std::move(now);
        m_hinted = false;
        m_heights.clear();
        m_document = std::make_unique<QTextDocument>();
        m_document->setUndoRedoEnabled(false);
        m_document->setDefaultFont(m_inputs.font);
        // Laid out only once a width is set.
        m_document->setPageSize(QSizeF(0, 0));
        m_document->setPlainText(m_inputs.text);
        // After the text, which resets the frame.
        QTextOption option = m_document->defaultTextOption();
        option.setAlignment(m_inputs.alignment);
        option.setWrapMode(QTextOption::WordWrap);
        m_document->setDefaultTextOption(option);
        QTextFrameFormat frame = m_document->rootFrame()->frameFormat();
        frame.setMargin(0);
        m_document->rootFrame()->setFrameFormat(frame);
    }

    void hints() const {
        // As the label's own hints, which use its polished font and spacing.
        ensurePolished();
        refresh();
        if (m_hinted)
            return;
        m_sizeHint = sizeForWidth(-1);
        m_minimumSizeHint =
            QSize(sizeForWidth(0).width(),
                  qMin(sizeForWidth(QWIDGETSIZE_MAX).height(), m_sizeHint.height()));
        m_hinted = true;
    }

    // The label's size at `width` (-1: its preferred size), as the label computes it for a
    // document: the text's extent plus margin, indent and contents margins.
    QSize sizeForWidth(int width) const {
        if (minimumWidth() > 0)
            width = qMax(width, minimumWidth());
        const QMargins &margins = m_inputs.contentsMargins;
        const QSize contentsMargin(margins.left() + margins.right(),
                                   margins.top() + margins.bottom());
        int hextra = 2 * m_inputs.margin;
        int vextra = hextra;
        const Qt::Alignment align = QStyle::visualAlignment(
            m_inputs.text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, m_inputs.alignment);
        int indent = m_inputs.indent;
        if (indent < 0 && m_inputs.frameWidth)
            indent = QFontMetrics(m_inputs.font).horizontalAdvance(QLatin1Char('x')) -
                     m_inputs.margin * 2;
        if (indent > 0) {
            if (align & (Qt::AlignLeft | Qt::AlignRight))
                hextra += indent;
            if (align & (Qt::AlignTop | Qt::AlignBottom))
                vextra += indent;
        }
        if (width >= 0)
            m_document->setTextWidth(qMax(width - hextra - contentsMargin.width(), 0));
        else
            m_document->adjustSize();
        const QSizeF extent = m_document->size();
        const QSize contents(qCeil(extent.width()) + hextra, qCeil(extent.height()) + vextra);
        return (contents + contentsMargin).expandedTo(minimumSize());
    }

    mutable Inputs m_inputs;
    mutable std::unique_ptr<QTextDocument> m_document;
    mutable bool m_hinted = false;
    mutable QSize m_sizeHint;
    mutable QSize m_minimumSizeHint;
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
    // In bands of at most 64 rows: the toolkit hands a fill of more rows at once to worker
    // threads, which it starts for the purpose (the box is the first such fill of the window).
    constexpr int band = 64;
    for (int top = 0; top < height(); top += band) {
        painter.setClipRect(QRect(0, top, width(), band));
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
    }
}
