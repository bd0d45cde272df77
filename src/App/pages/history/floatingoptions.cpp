#include "floatingoptions.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Distance of the menu from the parent's right and bottom edges.
constexpr int edgeMargin = 24;
// Room around the buttons for their shadows.
constexpr int shadowRoom = 8;
constexpr int menuButtonSize = 56;

void addShadow(QWidget *widget) {
    auto *shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 70));
    widget->setGraphicsEffect(shadow);
}

} // namespace

FloatingOptions::FloatingOptions(const QList<Action> &actions, QWidget *parent)
    : QWidget(parent)
    , m_menuButton(new QToolButton(this)) {
    setObjectName(QStringLiteral("floatingOptions"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(shadowRoom, shadowRoom, shadowRoom, shadowRoom);
    layout->setSpacing(12);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (const Action &action : actions) {
        auto *button = new QPushButton(action.text, this);
        button->setObjectName(QStringLiteral("floatingAction"));
        button->setProperty("destructive", action.destructive);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->hide();
        addShadow(button);
        const auto run = action.run;
        connect(button, &QPushButton::clicked, this, [this, run] {
            setOpen(false);
            if (run)
                run();
        });
        layout->addWidget(button);
        m_actionButtons.append(button);
    }

    m_menuButton->setObjectName(QStringLiteral("floatingMenuButton"));
    m_menuButton->setIcon(appIcon(AppIcon::Menu, Theme::onBrand));
    m_menuButton->setIconSize(QSize(24, 24));
    m_menuButton->setFixedSize(menuButtonSize, menuButtonSize);
    // A push button that opens and closes the menu, not a check box: its look follows the
    // "open" property.
    m_menuButton->setProperty("open", false);
    m_menuButton->setCursor(Qt::PointingHandCursor);
    m_menuButton->setToolTip(QStringLiteral("Actions"));
    m_menuButton->setAccessibleName(QStringLiteral("Actions"));
    addShadow(m_menuButton);
    connect(m_menuButton, &QToolButton::clicked, this, [this] {
        // From the keyboard the focus moves on to the first action; a click leaves it be.
        const bool fromKeyboard = m_menuButton->hasFocus();
        setOpen(!m_open);
        if (m_open && fromKeyboard && !m_actionButtons.isEmpty())
            m_actionButtons.first()->setFocus(Qt::TabFocusReason);
    });
    layout->addWidget(m_menuButton, 0, Qt::AlignRight);

    // Keyboard order follows the screen order: the actions top to bottom, then the round button.
    for (int i = 1; i < m_actionButtons.size(); ++i)
        setTabOrder(m_actionButtons[i - 1], m_actionButtons[i]);
    if (!m_actionButtons.isEmpty())
        setTabOrder(m_actionButtons.last(), m_menuButton);

    parent->installEventFilter(this);
    place();
}

void FloatingOptions::setOpen(bool open) {
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    m_open = open;
    if (m_menuButton->property("open").toBool() != open) {
        m_menuButton->setProperty("open", open);
        m_menuButton->update();
    }
    for (QPushButton *button : std::as_const(m_actionButtons))
        button->setVisible(open);
    // The focus would otherwise fall out of the menu with the button that held it.
    if (!open && hadFocus && isVisible())
        m_menuButton->setFocus(Qt::OtherFocusReason);
    place();
}

bool FloatingOptions::event(QEvent *event) {
    // Escape belongs to an open menu before the screen's shortcut that closes the screen.
    const bool escape =
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
    if (escape && m_open) {
        if (event->type() == QEvent::KeyPress)
            setOpen(false);
        event->accept();
        return true;
    }
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        const bool handled = QWidget::event(event);
        place();
        return handled;
    }
    return QWidget::event(event);
}

bool FloatingOptions::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void FloatingOptions::place() {
    adjustSize();
    const QWidget *area = parentWidget();
    move(area->width() - width() - edgeMargin + shadowRoom,
         area->height() - height() - edgeMargin + shadowRoom);
    raise();
}
