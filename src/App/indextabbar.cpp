/*
 * Builds the main screen's tab bar from checkable tool buttons in an exclusive button group, where
 * each button's group id is its index in m_tabs. Mouse clicks, arrow keys and direct calls all end
 * in setCurrentIndex. It checks the button, records m_current, tells assistive technology that the
 * old and new tabs changed state, and emits currentChanged. An accessibility factory, installed
 * once per process, presents the bar as a page-tab list and each of its tabs as a page tab.
 */
#include "indextabbar.h"

#include "widgets/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>

namespace {

// A tab of the bar as assistive technology sees it: a page tab, selected while its page is
// shown, pressed to show its page. The button beneath is checkable only to draw the selection.
class IndexTabAccessible : public QAccessibleWidget {
public:
    explicit IndexTabAccessible(QToolButton *tab)
        : QAccessibleWidget(tab, QAccessible::PageTab) {}

    // An empty name falls back to the button's label and an empty description to its tool tip.
    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (text.isEmpty() && kind == QAccessible::Name)
            text = tab()->text();
        if (text.isEmpty() && kind == QAccessible::Description)
            text = tab()->toolTip();
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // Mirrors the checked state, which setCurrentIndex keeps in step with m_current.
        state.selected = tab()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override {
        // Clicking the button goes through the group's idClicked to setCurrentIndex, so this
        // selects a tab just as a mouse click does.
        if (action == pressAction())
            tab()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QToolButton *tab() const { return static_cast<QToolButton *>(widget()); }
};

// Only buttons named "indexTab" whose parent is an IndexTabBar get the page-tab interface. For
// every other object it returns null, so other tool buttons keep their usual interface.
QAccessibleInterface *indexTabBarAccessible(const QString &className, QObject *object) {
    if (className == QLatin1String("IndexTabBar")) {
        if (auto *bar = qobject_cast<IndexTabBar *>(object))
            return new QAccessibleWidget(bar, QAccessible::PageTabList);
    }
    if (className == QLatin1String("QToolButton")) {
        auto *tab = qobject_cast<QToolButton *>(object);
        if (tab && tab->objectName() == QLatin1String("indexTab") &&
            qobject_cast<IndexTabBar *>(tab->parent()))
            return new IndexTabAccessible(tab);
    }
    return nullptr;
}

void announceSelected(QToolButton *tab) {
    // Flags only that the selected state changed; the receiver reads the new value from state().
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(tab, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

IndexTabBar::IndexTabBar(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_group(new QButtonGroup(this)) {
    // Assistive technology sees a tab list of page tabs, not a row of check boxes.
    static const bool accessibleInstalled = [] {
        // The function-local static runs this once per process, however many bars are made.
        QAccessible::installFactory(indexTabBarAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName(QStringLiteral("indexTabBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_group->setExclusive(true);
    // The id is the one given in addTab, which is the tab's index.
    connect(m_group, &QButtonGroup::idClicked, this, &IndexTabBar::setCurrentIndex);
}

int IndexTabBar::addTab(AppIcon icon, const QString &label) {
    // Taken before the append, so the id equals the tab's position in m_tabs.
    const int index = count();
    auto *tab = new QToolButton(this);
    tab->setObjectName(QStringLiteral("indexTab"));
    tab->setText(label);
    tab->setIcon(appIcon(icon, Theme::tabUnselected, Theme::tabSelected));
    tab->setIconSize(QSize(24, 24));
    tab->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tab->setCheckable(true);
    tab->setCursor(Qt::PointingHandCursor);
    tab->setFocusPolicy(Qt::TabFocus);
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tab->installEventFilter(this);
    m_group->addButton(tab, index);
    m_layout->addWidget(tab);
    m_tabs.append(tab);
    // The first tab added selects itself, since m_current starts at -1.
    if (m_current < 0)
        setCurrentIndex(index);
    return index;
}

void IndexTabBar::setCurrentIndex(int index) {
    if (index < 0 || index >= count())
        return;
    // A click on the selected tab leaves it checked (the group is exclusive) and changes nothing.
    m_tabs[index]->setChecked(true);
    if (index == m_current)
        return;
    const int previous = m_current;
    m_current = index;
    // On the first selection there is no previous tab to announce.
    if (previous >= 0)
        announceSelected(m_tabs[previous]);
    announceSelected(m_tabs[index]);
    Q_EMIT currentChanged(index);
}

bool IndexTabBar::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        // A watched object that is not a tab gives -1 and falls through.
        const int index = m_tabs.indexOf(qobject_cast<QToolButton *>(watched));
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (index >= 0 && (key == Qt::Key_Left || key == Qt::Key_Right)) {
            // Adding count() - 1 instead of subtracting 1 keeps the sum non-negative. With 3 tabs,
            // Left on tab 0 gives (0 + 2) % 3 = 2, and Right on tab 2 gives 3 % 3 = 0.
            const int next = (index + (key == Qt::Key_Right ? 1 : count() - 1)) % count();
            m_tabs[next]->setFocus(Qt::TabFocusReason);
            setCurrentIndex(next);
            // Consumed, so the button does not also handle the arrow key.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void IndexTabBar::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Theme::brand);
}
