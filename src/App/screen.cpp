/*
 * Builds the frame shared by route screens: a title bar stacked over a body layout that subclasses
 * fill, with the back button and Escape both closing the screen through the navigator.
 * PlaceholderScreen is the simplest subclass, filling the body with one centred label.
 */
#include "screen.h"

#include "appcontext.h"
#include "base/messages.h"
#include "navigator.h"
#include "widgets/titlebar.h"

#include <QLabel>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

Screen::Screen(AppContext &context, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_titleBar(new TitleBar(title)) {
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_body, 1);

    QToolButton *back =
        TitleBar::iconButton(AppIcon::Back, msg(QStringLiteral("/tool/navigation/back")));
    connect(back, &QToolButton::clicked, this, &Screen::closeScreen);
    m_titleBar->setLeading(back);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape fires only while focus is on this screen or a widget inside it, not for widgets
    // outside it.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &Screen::closeScreen);
}

void Screen::closeScreen() {
    // Without a navigator in the context, closing does nothing.
    if (m_context.navigator)
        m_context.navigator->close(this);
}

PlaceholderScreen::PlaceholderScreen(AppContext &context, const QString &title, QWidget *parent)
    : Screen(context, title, parent) {
    auto *label = new QLabel(QStringLiteral("This screen comes with a later release."));
    label->setAlignment(Qt::AlignCenter);
    body()->addWidget(label, 1);
}
