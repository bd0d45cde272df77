/*
 * Draws a spinner: a faint full ring with a 100-degree brand-coloured arc on it, whose start angle
 * a looping animation turns through 360 degrees each second. The animation runs only while the
 * widget is shown, started by showEvent and stopped by hideEvent. Each value it produces is stored
 * as the angle and triggers a repaint.
 */
#include "busyindicator.h"

#include "theme.h"

#include <QPainter>
#include <QVariantAnimation>

BusyIndicator::BusyIndicator(QWidget *parent)
    : QWidget(parent)
    , m_turn(new QVariantAnimation(this)) {
    setFixedSize(defaultSize, defaultSize);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    // A loop count of -1 repeats until stop().
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toReal();
        update();
    });
}

BusyIndicator::BusyIndicator(const QString &accessibleName, QWidget *parent)
    : BusyIndicator(parent) {
    setAccessibleName(accessibleName);
}

void BusyIndicator::showEvent(QShowEvent *) {
    m_turn->start();
}

void BusyIndicator::hideEvent(QHideEvent *) {
    m_turn->stop();
}

void BusyIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 4;
    // Inset by the stroke width so the pen stays inside the widget's edges.
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    QPen track(QColor(Theme::brand.red(), Theme::brand.green(), Theme::brand.blue(), 30), stroke);
    painter.setPen(track);
    painter.drawEllipse(ring);
    QPen arc(Theme::brand, stroke);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Angles in sixteenths of a degree, counter-clockwise; turning clockwise reads as progress.
    painter.drawArc(ring, int(-m_angle * 16), 100 * 16);
}
