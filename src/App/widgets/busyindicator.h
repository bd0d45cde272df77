#pragma once

#include <QWidget>

class QVariantAnimation;

// A turning ring segment that says "working", for as long as it is shown.
class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr int defaultSize = 36;

    explicit BusyIndicator(QWidget *parent = nullptr);
    // With the name a screen reader gives it ("Saving", "Diagnostic running").
    explicit BusyIndicator(const QString &accessibleName, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_turn;
    qreal m_angle = 0;
};
