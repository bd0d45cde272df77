/*
 * Builds the placeholder Configure tab: one centred, word-wrapped label saying configuration comes
 * later, with the context left unused.
 */
#include "setuppage.h"

#include <QLabel>
#include <QVBoxLayout>

SetupPage::SetupPage(AppContext &, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("setupPage"));
    auto *label = new QLabel(QStringLiteral("Configuring the device comes with a later release."));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
}
