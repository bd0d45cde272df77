#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;

// Children stacked top to bottom and aligned to the left, with a blank of `gap` pixels between
// consecutive children and none before the first or after the last. A hidden child takes no
// room and no gap.
class ColumnSpace : public QWidget {
    Q_OBJECT

public:
    explicit ColumnSpace(int gap, QWidget *parent = nullptr);
    ColumnSpace(const QList<QWidget *> &children, int gap, QWidget *parent = nullptr);

    int gap() const;

    // Takes ownership. A child that wants all the width (a text field) gets it; any other
    // (a button, a check box) keeps its own width at the left.
    void addWidget(QWidget *child);

private:
    QVBoxLayout *m_layout;
};
