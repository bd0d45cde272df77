#include "myapp.h"

#include "appcontext.h"
#include "index.h"
#include "navigator.h"
#include "pages/connect/noconnected.h"
#include "pages/update/updatedialog.h"
#include "states.h"

#include <QVBoxLayout>

MyApp::MyApp(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(context.controller, &AppController::changed, this, &MyApp::choose);
    choose();
    // Runs on its own, once the window has shown its first frame; the answer is dropped if this
    // view has been rebuilt by then.
    const auto check = [this] { checkUpdate(m_context, this); };
    if (m_context.navigator)
        m_context.navigator->afterFirstFrame(this, check);
    else
        check();
}

void MyApp::choose() {
    if (m_current) {
        m_current->hide();
        m_current->deleteLater();
    }
    if (m_context.controller->device())
        m_current = new Index(m_context, this);
    else
        m_current = new NoConnected(m_context, this);
    layout()->addWidget(m_current);
    m_current->setFocus();
}
