#include "diagnosewidgets.h"

#include "widgets/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

BusySpinner::BusySpinner(const QString &accessibleName, QWidget *parent)
    : QWidget(parent)
    , m_turn(new QVariantAnimation(this)) {
    setFixedSize(40, 40);
    setAccessibleName(accessibleName);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toReal();
        update();
    });
}

void BusySpinner::showEvent(QShowEvent *) {
    m_turn->start();
}

void BusySpinner::hideEvent(QHideEvent *) {
    m_turn->stop();
}

void BusySpinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 4;
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    QColor track = Theme::brand;
    track.setAlpha(30);
    painter.setPen(QPen(track, stroke));
    painter.drawEllipse(ring);
    QPen arc(Theme::brand, stroke);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Angles in sixteenths of a degree, counter-clockwise: turning clockwise reads as progress.
    painter.drawArc(ring, int(-m_angle * 16), 100 * 16);
}

CheckMark::CheckMark(bool passed, QWidget *parent)
    : QWidget(parent)
    , m_passed(passed) {
    setObjectName(QStringLiteral("checkMark"));
    setFixedSize(24, 24);
    const QString name = passed ? QStringLiteral("passed") : QStringLiteral("failed");
    setAccessibleName(name);
    setToolTip(name);
}

void CheckMark::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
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
        path.moveTo(box.left() + box.width() * 0.27, box.top() + box.height() * 0.52);
        path.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
        path.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.35);
        painter.drawPath(path);
    } else {
        // Outlined circle with an exclamation mark.
        const qreal stroke = 2;
        painter.setPen(QPen(failedColor, stroke));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
        QPen bar(failedColor, 2.2);
        bar.setCapStyle(Qt::RoundCap);
        painter.setPen(bar);
        const qreal x = box.center().x();
        painter.drawLine(QPointF(x, box.top() + box.height() * 0.26),
                         QPointF(x, box.top() + box.height() * 0.56));
        painter.drawPoint(QPointF(x, box.top() + box.height() * 0.74));
    }
}

QLabel *diagnosticHeading(const QString &text, int pixelSize) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", QStringLiteral("pageHeading"));
    label->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 500; color: %2;")
                             .arg(pixelSize)
                             .arg(Theme::css(Theme::text)));
    return label;
}
