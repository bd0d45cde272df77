/*
 * Qt tests for the screen stack. Each test builds a Navigator on its own AppContext, gives it the
 * counting root factory and placeholder routes, and calls rebuild() before pushing. It then checks
 * top(), root() and routes() after push, pop, the back button, Escape and a second rebuild.
 * rootBuilds is shared by all tests and reset before each one. Tests that set the transition to
 * 0ms check the stack at once, while the first waits with QTRY for the slide-in.
 */
#include "appcontext.h"
#include "navigator.h"
#include "screen.h"

#include <QLabel>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A root that counts how often it was built, as the real root starts an update check each time.
int rootBuilds = 0;

QWidget *makeRoot(AppContext &) {
    ++rootBuilds;
    auto *root = new QLabel(QStringLiteral("root %1").arg(rootBuilds));
    root->setObjectName(QStringLiteral("root"));
    return root;
}

// Each call to the registered factory builds a new PlaceholderScreen titled with the copy of title
// captured by value.
void addPlaceholderRoute(Navigator &navigator, const QString &route, const QString &title) {
    navigator.addRoute(route, [title](AppContext &context) -> QWidget * {
        return new PlaceholderScreen(context, title);
    });
}

} // namespace

class TestNavigator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs init before every test slot, so each test counts root builds from zero.
    void init() { rootBuilds = 0; }
    void opensAboveAndClosesBackToTheSameScreen();
    void backButtonAndEscapeCloseTheScreen();
    void rebuildMakesEveryScreenAnew();
    void unknownRouteIsIgnored();
};

void TestNavigator::opensAboveAndClosesBackToTheSameScreen() {
    AppContext context;
    Navigator navigator(context);
    context.navigator = &navigator;
    navigator.resize(800, 600);
    navigator.setRootFactory(makeRoot);
    addPlaceholderRoute(navigator, QStringLiteral("/history"), QStringLiteral("History"));
    navigator.rebuild();
    navigator.show();
    QWidget *root = navigator.root();
    QCOMPARE(rootBuilds, 1);

    QWidget *history = navigator.push(QStringLiteral("/history"));
    QVERIFY(history);
    QCOMPARE(navigator.top(), history);
    QCOMPARE(navigator.routes(), QStringList{"/history"});
    QTRY_VERIFY(!root->isVisible()); // after the slide-in only the top screen shows
    QTRY_COMPARE(history->pos(), QPoint(0, 0));

    navigator.pop();
    QCOMPARE(navigator.top(), root);
    QVERIFY(root->isVisible());
    QCOMPARE(rootBuilds, 1); // the screen beneath is the same one, unchanged
    navigator.pop();         // the root is never closed
    QCOMPARE(navigator.top(), root);
}

void TestNavigator::backButtonAndEscapeCloseTheScreen() {
    AppContext context;
    Navigator navigator(context);
    context.navigator = &navigator;
    navigator.setTransition(0ms);
    navigator.setRootFactory(makeRoot);
    addPlaceholderRoute(navigator, QStringLiteral("/settings"), QStringLiteral("Settings"));
    navigator.rebuild();
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));

    QWidget *screen = navigator.push(QStringLiteral("/settings"));
    auto *back = screen->findChild<QToolButton *>();
    QVERIFY(back);
    QCOMPARE(back->accessibleName(), QStringLiteral("Back"));
    // Clicking back closes the only pushed screen and empties the route list. The same route is
    // then pushed again to check Escape.
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(navigator.routes(), QStringList());

    screen = navigator.push(QStringLiteral("/settings"));
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_Escape);
    QCOMPARE(navigator.routes(), QStringList());
}

void TestNavigator::rebuildMakesEveryScreenAnew() {
    AppContext context;
    Navigator navigator(context);
    context.navigator = &navigator;
    navigator.setTransition(0ms);
    navigator.setRootFactory(makeRoot);
    addPlaceholderRoute(navigator, QStringLiteral("/settings"), QStringLiteral("Settings"));
    navigator.rebuild();
    // QPointer turns null when its widget is destroyed, which the final check relies on.
    QPointer<QWidget> oldSettings = navigator.push(QStringLiteral("/settings"));
    QPointer<QWidget> oldRoot = navigator.root();

    // A second rebuild calls the root factory again and rebuilds each pushed route. It keeps the
    // route list but replaces every widget.
    navigator.rebuild();
    QCOMPARE(rootBuilds, 2);
    QCOMPARE(navigator.routes(), QStringList{"/settings"});
    QVERIFY(navigator.top() != oldSettings);
    QVERIFY(navigator.root() != oldRoot);
    // QTRY_VERIFY polls because the old widgets may be deleted later rather than immediately.
    QTRY_VERIFY(!oldSettings && !oldRoot); // the old screens are gone
}

void TestNavigator::unknownRouteIsIgnored() {
    AppContext context;
    Navigator navigator(context);
    navigator.setRootFactory(makeRoot);
    navigator.rebuild();
    // push returns null for a route with no factory, and nothing is added to the stack.
    QVERIFY(!navigator.push(QStringLiteral("/nowhere")));
    QCOMPARE(navigator.routes(), QStringList());
}

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
