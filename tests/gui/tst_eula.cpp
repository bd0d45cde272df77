/*
 * Tests the licence agreement shown on first run, through TestApp and a FakePlatform. On a store
 * without acceptance, "/eula" is the only route and an Eula page is on top, while the MyApp root
 * is built hidden beneath it. Escape and Back leave everything as it was. Accepting by mouse or
 * keyboard stores the flag in Settings, empties the routes, shows the root and deletes the page.
 * Two apps in turn share one FakePlatform, so acceptance persists through its store. With French
 * set, the button is translated but the agreement text is not.
 */
#include "appfixture.h"
#include "base/messages.h"
#include "myapp.h"
#include "pages/eula/eula.h"
#include "widgets/theme.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

class TestEula : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void firstRunShowsTheAgreementAboveTheRoot();
    void backActionsDoNotLeave_data();
    void backActionsDoNotLeave();
    void acceptStoresAndRevealsTheRoot_data();
    void acceptStoresAndRevealsTheRoot();
    void nextStart_data();
    void nextStart();
    void agreementStaysEnglishInEveryLanguage();
};

void TestEula::initTestCase() {
    // Applied once, before any TestApp builds a window.
    applyTheme(*qApp);
}

void TestEula::firstRunShowsTheAgreementAboveTheRoot() {
    FakePlatform services;
    TestApp app(services, ToolConfig());

    // Only the agreement is routed; the root is not part of routes().
    QCOMPARE(app.navigator()->routes(), QStringList{QStringLiteral("/eula")});
    auto *eula = qobject_cast<Eula *>(app.navigator()->top());
    QVERIFY(eula);
    QVERIFY(eula->isVisible());
    // The root view is built beneath it once the agreement's first frame is out.
    QTRY_VERIFY(qobject_cast<MyApp *>(app.navigator()->root()));
    QVERIFY(!app.navigator()->root()->isVisible());
    QCOMPARE(app.navigator()->top(), eula);

    // The agreement and one way on: no title bar, no back button, no drawer.
    QVERIFY(eula->textView()->toPlainText().contains(QLatin1String("End-User Licence Agreement")));
    QVERIFY(eula->textView()->toPlainText().contains(QLatin1String("Norvessa")));
    QVERIFY(eula->textView()->isReadOnly());
    QCOMPARE(visibleTexts(eula).last(), QStringLiteral("Accept"));
    QList<QAbstractButton *> buttons;
    for (auto *button : eula->findChildren<QAbstractButton *>())
        if (button->isVisible())
            buttons.append(button);
    // Invisible buttons are filtered out first, so Accept must be the only one the user can see.
    QCOMPARE(buttons, QList<QAbstractButton *>{eula->acceptButton()});
    QVERIFY(!Settings(app.store()).getEula());

    // The whole text is there to read, across the page's width, by scrolling it; Accept stays
    // in sight below it, inside the window.
    QTextBrowser *text = eula->textView();
    QVERIFY(text->width() > eula->width() / 2);
    // A maximum above zero means the text is taller than its view and must be scrolled.
    QVERIFY(text->verticalScrollBar()->maximum() > 0);
    const QRect accept(eula->acceptButton()->mapTo(eula, QPoint()), eula->acceptButton()->size());
    QVERIFY(eula->rect().contains(accept));
    // The button's top is at or below the bottom of the text in page coordinates, so the button
    // does not overlap the text.
    QVERIFY(accept.top() >= text->mapTo(eula, QPoint(0, text->height())).y());
}

void TestEula::backActionsDoNotLeave_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Back") << int(Qt::Key_Back);
}

void TestEula::backActionsDoNotLeave() {
    QFETCH(int, key);

    FakePlatform services;
    TestApp app(services, ToolConfig());
    QVERIFY(app.activate());
    QPointer<QWidget> eula = app.navigator()->top();

    // Each key goes both to the focused widget and to the window, so neither handler can leave.
    // The static_cast gives the list a single element type.
    for (QWidget *target : {QApplication::focusWidget(), static_cast<QWidget *>(eula->window())})
        QTest::keyClick(target, Qt::Key(key));
    // Deferred deletes are run now, so a page closed by deleteLater would already have cleared the
    // QPointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(eula);
    QCOMPARE(app.navigator()->top(), eula.data());
    QCOMPARE(app.navigator()->routes(), QStringList{QStringLiteral("/eula")});
    QVERIFY(!Settings(app.store()).getEula());
}

void TestEula::acceptStoresAndRevealsTheRoot_data() {
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("click") << false;
    QTest::newRow("keyboard") << true;
}

void TestEula::acceptStoresAndRevealsTheRoot() {
    QFETCH(bool, byKeyboard);

    FakePlatform services;
    TestApp app(services, ToolConfig());
    QVERIFY(app.activate());
    // A QPointer, so the deferred deletion of the page can be observed at the end.
    QPointer<Eula> eula = qobject_cast<Eula *>(app.navigator()->top());
    QVERIFY(eula);
    // Beneath the agreement once its first frame is out.
    QTRY_VERIFY(app.navigator()->root());
    QWidget *root = app.navigator()->root();

    if (byKeyboard) {
        // The keyboard starts on the text, so that it can be scrolled; Tab reaches Accept.
        QCOMPARE(QApplication::focusWidget(), eula->textView());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        // The scroll bar's value above zero shows that PageDown reached the text view.
        QVERIFY(eula->textView()->verticalScrollBar()->value() > 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), eula->acceptButton());
        QTest::keyClick(eula->acceptButton(), Qt::Key_Space);
    } else {
        QTest::mouseClick(eula->acceptButton(), Qt::LeftButton);
    }

    QVERIFY(Settings(app.store()).getEula());
    // Accepting pops the agreement, which leaves no routes, only the root.
    QVERIFY(app.navigator()->routes().isEmpty());
    QCOMPARE(app.navigator()->top(), root);
    QVERIFY(root->isVisible());
    // Polled because the page is deleted later, not on the click.
    QTRY_VERIFY(!eula);
}

void TestEula::nextStart_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("left open") << false;
}

void TestEula::nextStart() {
    QFETCH(bool, accept);

    FakePlatform services;
    {
        // Scoped, so the first app is gone before the second starts on the same services and their
        // store.
        TestApp first(services, ToolConfig());
        auto *eula = qobject_cast<Eula *>(first.navigator()->top());
        QVERIFY(eula);
        if (accept)
            eula->acceptButton()->click();
    }

    TestApp next(services, ToolConfig());
    if (accept) {
        QVERIFY(next.navigator()->routes().isEmpty());
        QVERIFY(qobject_cast<MyApp *>(next.navigator()->top()));
        // No Eula is created at all once accepted, not merely hidden.
        QVERIFY(next.window()->findChildren<Eula *>().isEmpty());
    } else {
        QCOMPARE(next.navigator()->routes(), QStringList{QStringLiteral("/eula")});
        QVERIFY(qobject_cast<Eula *>(next.navigator()->top()));
    }
}

void TestEula::agreementStaysEnglishInEveryLanguage() {
    FakePlatform services;
    // Writes the language into the store before the app reads it at start.
    seedStore(services, [](Store &store) { Settings(store).setLanguage(QStringLiteral("fr_FR")); });
    TestApp app(services, ToolConfig());

    auto *eula = qobject_cast<Eula *>(app.navigator()->top());
    QVERIFY(eula);
    QCOMPARE(eula->acceptButton()->text(), QStringLiteral("Accepter"));
    QTextDocument agreement;
    agreement.setHtml(Eula::agreementText());
    // The view shows exactly agreementText's plain text, so no translation replaced it.
    QCOMPARE(eula->textView()->toPlainText(), agreement.toPlainText());
    QVERIFY(eula->textView()->toPlainText().contains(QLatin1String("End-User Licence Agreement")));
}

QTEST_MAIN(TestEula)
#include "tst_eula.moc"
