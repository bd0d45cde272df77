/*
 * Provides small drawn pieces for the diagnostic screens. CheckMark is a fixed 24-pixel icon that
 * paints a filled circle with a white tick when the check passed and an outlined circle with an
 * exclamation mark when it failed. diagnosticHeading makes a plain-text heading label tagged with
 * a role property and styled through Theme.
 */
#include "diagnosewidgets.h"

#include "widgets/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

CheckMark::CheckMark(bool passed, QWidget *parent)
    : QWidget(parent)
    , m_passed(passed) {
    setObjectName(QStringLiteral("checkMark"));
    setFixedSize(24, 24);
    // The same word serves as accessible name and tooltip, so the result can be known without
    // seeing the colour.
    const QString name = passed ? QStringLiteral("passed") : QStringLiteral("failed");
    setAccessibleName(name);
    setToolTip(name);
}

void CheckMark::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset 2 pixels on each side, leaving a 20-pixel box.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (m_passed) {
        // Filled circle with a white tick.
        painter.setPen(Qt::NoPen);
        painter.setBrush(passedColor);
        painter.drawEllipse(box);
        QPen tick(Qt::white, 2.2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter.setPen(tick);
        painter.setBrush(Qt::NoBrush);
        QPainterPath path;
        // Tick points are fractions of the box: in the 20-pixel box the tick runs from (7.4, 12.4)
        // to (10.8, 15.6) to (16.8, 9).
        path.moveTo(box.left() + box.width() * 0.27, box.top() + box.height() * 0.52);
        path.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
        path.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.35);
        painter.drawPath(path);
    } else {
        // Outlined circle with an exclamation mark.
        const qreal stroke = 2;
        painter.setPen(QPen(failedColor, stroke));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the stroke so the 2-pixel ring lies inside the box instead of being
        // clipped at its edge.
        painter.drawEllipse(box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
        QPen bar(failedColor, 2.2);
        bar.setCapStyle(Qt::RoundCap);
        painter.setPen(bar);
        const qreal x = box.center().x();
        painter.drawLine(QPointF(x, box.top() + box.height() * 0.26),
                         QPointF(x, box.top() + box.height() * 0.56));
        // With the round cap, this single point is drawn as the dot of the exclamation mark.
        painter.drawPoint(QPointF(x, box.top() + box.height() * 0.74));
    }
}

QLabel *diagnosticHeading(const QString &text, int pixelSize) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    // A dynamic property that style sheet selectors can match to style every heading alike.
    label->setProperty("role", QStringLiteral("pageHeading"));
    Theme::setTextLook(label, Theme::text, pixelSize, QFont::Medium);
    return label;
}
