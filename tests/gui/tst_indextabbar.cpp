/*
 * Checks the tab bar through the accessibility tree. A three-tab bar must appear as a page-tab
 * list whose children are page tabs: each carries its title as name, is selectable, is selected
 * only at the current index, is never checkable or checked, and has the list as parent. Each data
 * row picks which index is current. A second test fires the press action on one tab's interface
 * and expects that tab to become current, with one change signal and the other tab deselected.
 */
#include "indextabbar.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QToolButton>
#include <QtTest>

// The main screen's tab bar as assistive technology sees it (through QAccessible, the tree
// the platform bridge exports to AT-SPI): a page-tab list of page tabs, the selected one
// marked, pressing a tab selecting it.
class TestIndexTabBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pageTabListWithSelectedTab_data();
    void pageTabListWithSelectedTab();
    void pressActionSelects();
};

void TestIndexTabBar::initTestCase() {
    // The theme is applied once for the whole run, so every test builds its bars under the same
    // theme.
    applyTheme(*qApp);
}

void TestIndexTabBar::pageTabListWithSelectedTab_data() {
    QTest::addColumn<int>("selected");
    QTest::newRow("first") << 0;
    QTest::newRow("last") << 2;
}

void TestIndexTabBar::pageTabListWithSelectedTab() {
    QFETCH(int, selected);
    QWidget window;
    auto *bar = new IndexTabBar(&window);
    bar->addTab(AppIcon::DeviceDetails, QStringLiteral("Device Details"));
    bar->addTab(AppIcon::Configure, QStringLiteral("Configure"));
    bar->addTab(AppIcon::Diagnostics, QStringLiteral("Diagnostics"));
    bar->resize(600, 72);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bar->setCurrentIndex(selected);

    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::PageTabList);
    QCOMPARE(list->childCount(), 3);
    const QStringList names{"Device Details", "Configure", "Diagnostics"};
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *tab = list->child(i);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(tab->text(QAccessible::Name), names[i]);
        QVERIFY(tab->state().selectable);
        // Selection follows the data row: with "last", only index 2 reports selected.
        QCOMPARE(bool(tab->state().selected), i == selected);
        // Not a check box: nothing is checkable or checked.
        QVERIFY(!tab->state().checkable);
        QVERIFY(!tab->state().checked);
        QCOMPARE(tab->parent(), list);
    }
}

void TestIndexTabBar::pressActionSelects() {
    IndexTabBar bar;
    bar.addTab(AppIcon::DeviceDetails, QStringLiteral("Device Details"));
    bar.addTab(AppIcon::Configure, QStringLiteral("Configure"));
    bar.show();
    QSignalSpy changes(&bar, &IndexTabBar::currentChanged);

    QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(bar.tab(1));
    QVERIFY(tab->actionInterface());
    QVERIFY(
        tab->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The press goes through the accessibility action, not a mouse click, so the selection has to
    // come from the action.
    tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

    QCOMPARE(bar.currentIndex(), 1);
    QCOMPARE(changes.size(), 1);
    QVERIFY(tab->state().selected);
    // Pressing tab 1 must also clear the selected state of tab 0, so only one tab reports
    // selected.
    QVERIFY(!QAccessible::queryAccessibleInterface(bar.tab(0))->state().selected);
}

QTEST_MAIN(TestIndexTabBar)
#include "tst_indextabbar.moc"
