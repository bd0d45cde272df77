/*
 * Animates one number, m_shown, towards a target on an ease-out curve, emitting moved at each
 * running step and finished once it arrives.
 */
#include "slide.h"

#include <QVariantAnimation>

Slide::Slide(QObject *parent)
    : QObject(parent)
    , m_animation(new QVariantAnimation(this)) {
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Setting the start and end values also reports a value; only a running slide moves.
        if (m_animation->state() != QAbstractAnimation::Running)
            return;
        m_shown = value.toReal();
        emit moved();
    });
    connect(m_animation, &QVariantAnimation::finished, this, &Slide::finish);
}

void Slide::slideTo(qreal target, std::chrono::milliseconds fullDuration) {
    m_animation->stop();
    // Example: a full duration of 300 ms, shown 0.4 and target 1 give 180 ms; a slide already at
    // its target gives 0 and finishes at once.
    const auto duration = int(fullDuration.count() * qAbs(target - m_shown));
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(target);
    if (duration <= 0) {
        finish();
        return;
    }
    m_animation->setDuration(duration);
    m_animation->start();
}

void Slide::finish() {
    // Taken from the end value so shown() is exact whether the slide ran or was skipped.
    m_shown = m_animation->endValue().toReal();
    emit finished();
}
