#include "noconnectedbutton.h"

#include "base/messages.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>

namespace {

constexpr int indicatorSize = 36;

// A ring segment that turns for as long as the widget is shown.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent)
        : QWidget(parent)
        , m_turn(new QVariantAnimation(this)) {
        setFixedSize(indicatorSize, indicatorSize);
        m_turn->setStartValue(0.0);
        m_turn->setEndValue(360.0);
        m_turn->setDuration(1000);
        m_turn->setLoopCount(-1);
        QObject::connect(m_turn, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant &value) {
                             m_angle = value.toReal();
                             update();
                         });
    }

protected:
    void showEvent(QShowEvent *) override { m_turn->start(); }
    void hideEvent(QHideEvent *) override { m_turn->stop(); }

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal stroke = 4;
        const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
        QPen track(QColor(Theme::brand.red(), Theme::brand.green(), Theme::brand.blue(), 30),
                   stroke);
        painter.setPen(track);
        painter.drawEllipse(ring);
        QPen arc(Theme::brand, stroke);
        arc.setCapStyle(Qt::RoundCap);
        painter.setPen(arc);
        // Angles in sixteenths of a degree, counter-clockwise; turning clockwise reads as
        // progress.
        painter.drawArc(ring, int(-m_angle * 16), 100 * 16);
    }

private:
    QVariantAnimation *m_turn;
    qreal m_angle = 0;
};

} // namespace

NoConnectedButton::NoConnectedButton(QWidget *parent)
    : QWidget(parent)
    , m_button(new QPushButton(msg(QStringLiteral("/common/configure")), this))
    , m_indicator(new Spinner(this)) {
    m_button->setObjectName(QStringLiteral("configureButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setMinimumWidth(160);

    m_indicator->setObjectName(QStringLiteral("busyIndicator"));
    m_indicator->setAccessibleName(QStringLiteral("Connecting"));
    m_indicator->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button, 0, Qt::AlignCenter);
    layout->addWidget(m_indicator, 0, Qt::AlignCenter);
    // The same height in both states, so the text above does not move.
    setMinimumHeight(qMax(m_button->sizeHint().height(), indicatorSize));

    connect(m_button, &QPushButton::clicked, this, &NoConnectedButton::configureRequested);
}

void NoConnectedButton::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        const bool hadFocus = m_button->hasFocus();
        m_indicator->show();
        // Keep the keyboard here rather than letting it jump to another control while the
        // button is gone.
        if (hadFocus)
            m_indicator->setFocus(Qt::OtherFocusReason);
        m_button->hide();
    } else {
        const bool hadFocus = m_indicator->hasFocus();
        m_button->show();
        if (hadFocus)
            m_button->setFocus(Qt::OtherFocusReason);
        m_indicator->hide();
    }
    Q_EMIT busyChanged(busy);
}
