#pragma once

#include <QObject>

#include <chrono>

class QVariantAnimation;

// How far a sliding panel is shown: 0 out of sight, 1 fully shown, eased out between the two.
// The panel places itself from shown() whenever the slide moves or finishes.
class Slide : public QObject {
    Q_OBJECT
public:
    explicit Slide(QObject *parent);

    qreal shown() const { return m_shown; }

    // Moves towards `target`. A slide that starts part way (turned back while still moving)
    // takes its share of `fullDuration`, so the motion keeps its speed; one with nothing left
    // to cover finishes at once rather than on the next animation tick.
    void slideTo(qreal target, std::chrono::milliseconds fullDuration);

signals:
    void moved();
    void finished();

private:
    void finish();

    QVariantAnimation *m_animation;
    qreal m_shown = 0;
};
