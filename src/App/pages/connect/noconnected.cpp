#include "noconnected.h"

#include "appcontext.h"
#include "base/messages.h"
#include "widgets/titlebar.h"

#include <QVBoxLayout>

NoConnected::NoConnected(AppContext &, QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TitleBar(msg(QStringLiteral("/common/app_name"))));
    layout->addStretch(1);
}
