#include "diagnosepage.h"

#include <QLabel>
#include <QVBoxLayout>

DiagnosePage::DiagnosePage(AppContext &, const Device &, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("diagnosePage"));
    auto *label = new QLabel(QStringLiteral("Diagnostics come with a later release."));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
}
