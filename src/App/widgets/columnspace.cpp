/*
 * Builds a left-aligned vertical stack on a margin-free box layout whose spacing is the gap. Each
 * added child is either stretched across the column or pinned to the left, decided by its own
 * horizontal size policy.
 */
#include "columnspace.h"

#include <QVBoxLayout>

ColumnSpace::ColumnSpace(int gap, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(gap);
    // Extra height goes below the last child instead of between the children.
    m_layout->setAlignment(Qt::AlignTop);
}

ColumnSpace::ColumnSpace(const QList<QWidget *> &children, int gap, QWidget *parent)
    : ColumnSpace(gap, parent) {
    for (auto *child : children)
        addWidget(child);
}

int ColumnSpace::gap() const {
    return m_layout->spacing();
}

void ColumnSpace::addWidget(QWidget *child) {
    // Expanding and MinimumExpanding policies carry ExpandFlag; an empty alignment then lets the
    // layout stretch the child across the full width.
    const bool fillsWidth = child->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    m_layout->addWidget(child, 0, fillsWidth ? Qt::Alignment() : Qt::AlignLeft);
}
