/*
 * Tests the history screen, which lists device records from the store in a table, newest first.
 * The table fetches records a page at a time and tracks selection in click order, set by row check
 * boxes, the header box and the keyboard. A floating menu offers CSV export, a dashboard link and
 * clearing. Each test builds a HistoryWorld: a store in a temporary directory, a FakePlatform with
 * a downloads path, and an AppContext joining them. World.open() shows the screen with a fixed
 * clock. Analytics uploads go to a local FakeHttpServer set up once in initTestCase and read back
 * by takeEvents. When saverSwitch is set, main instead saves one record and exits, so a test can
 * write to the store from a second process.
 */
#include "appcontext.h"
#include "base/platform.h"
#include "consolecapture.h"
#include "db/devices.h"
#include "db/store.h"
#include "fakehttpserver.h"
#include "fakeplatform.h"
#include "main.h"
#include "navigator.h"
#include "net/analytics.h"
#include "pages/history/floatingoptions.h"
#include "pages/history/history.h"
#include "pages/history/historycontroller.h"
#include "pages/history/historytable.h"
#include "pages/history/historytablemodel.h"
#include "widgets/errorbox.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using ordered_json = nlohmann::ordered_json;

namespace {

// Base address for dashboard links; linkPrefix below is built on it, and
// linkWithoutDashboardAddress clears it from the config.
const QString dashboard = QStringLiteral("https://dashboard.example.com");

// Set in the environment of a child copy of this suite: it saves one monitor into the store in
// the named directory, as a batch run beside the window does, and ends.
const char saverSwitch[] = "NCT_HISTORY_SAVE_ELSEWHERE";

// Runs in the child process: it opens the store at the given directory, saves one record with an
// ethernet address of nullopt, and exits. Any exception is printed to stderr and gives exit code
// 1, which the parent's exit-code check turns into a failure.
int saveAsAnotherProcess(const QString &directory) {
    try {
        Store store;
        store.init(directory);
        Devices(store).saveDevice(DeviceRecord{
            QStringLiteral("default"), QStringLiteral("Saved by a batch run"),
            QDateTime(QDate(2024, 3, 5), QTime(8, 30), Qt::LocalTime), QStringLiteral("batch"),
            QStringLiteral("AV-410"), QStringLiteral("SN-batch"),
            QStringLiteral("AA:BB:CC:00:00:09"), std::nullopt});
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cannot save: %s\n", error.what());
        return 1;
    }
    return 0;
}
// Everything before the Base64 payload in a dashboard link; payloadOf strips it before decoding.
const QString linkPrefix = dashboard + QStringLiteral("/me/device/screenless/add/");

// One history screen's world: a store in a temporary directory, a downloads directory beside
// it, a fixed export time.
struct HistoryWorld {
    // Declared first, so it is built first and destroyed last, after the store that lives inside
    // it has closed.
    QTemporaryDir root;
    Store store;
    FakePlatform services;
    AppContext context;

    HistoryWorld() {
        // The store sits in a "store" subdirectory, so the downloads directory can sit beside it
        // under the same root.
        store.init(root.filePath(QStringLiteral("store")));
        services.downloads = root.filePath(QStringLiteral("Downloads"));
        // Created up front so exports succeed by default; the tests that need a missing or blocked
        // directory reassign services.downloads afterwards.
        QDir().mkpath(*services.downloads);
        context.store = &store;
        context.services = &services;
        context.config.setDashboardBaseUrl(dashboard);
    }

    void save(const QString &udid, const QString &name, const QDateTime &updatedAt,
              std::optional<QString> wifi = QStringLiteral("AA:BB:CC:00:00:01"),
              std::optional<QString> ethernet = QStringLiteral("AA:BB:CC:00:00:02"),
              const QString &project = QStringLiteral("default")) {
        // The serial number is "SN-" plus the udid. Passing nullopt for wifi or ethernet yields
        // the empty CSV and table cells seen in the expected outputs.
        Devices(store).saveDevice(DeviceRecord{project, name, updatedAt, udid,
                                               QStringLiteral("CU-720"),
                                               QStringLiteral("SN-") + udid, wifi, ethernet});
    }

    // The screen, shown in a window of its own.
    std::unique_ptr<History> open() {
        auto screen = std::make_unique<History>(context);
        // The clock is fixed at 2024-03-01 14:05:31. The export name keeps only the minute, which
        // gives device_export_20240301_1405.csv in exportPath.
        screen->controller()->setClock(
            [] { return QDateTime(QDate(2024, 3, 1), QTime(14, 5, 31), Qt::LocalTime); });
        screen->resize(1100, 700);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        // Keyboard tests depend on an active window; a failure here only warns, and the focus
        // checks later fail on their own.
        if (!QTest::qWaitForWindowActive(screen.get()))
            qWarning("history window did not become active");
        return screen;
    }

    QString exportPath() const {
        return QDir(*services.downloads)
            .filePath(QStringLiteral("device_export_20240301_1405.csv"));
    }
};

QDateTime at(int day, int hour, int minute) {
    // Every record date is in March 2024, local time, so day 1 at 9:00 shows as "2024/03/01
    // 09:00".
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute), Qt::LocalTime);
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    // An unreadable file yields an empty array, so comparisons fail with a readable difference
    // instead of stopping here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString noticeOf(QWidget *screen) {
    auto *snackbar = screen->window()->findChild<Snackbar *>();
    // Empty when no snackbar exists or it is not showing; the 60-second notice duration set in
    // initTestCase keeps it showing while the test reads it.
    return snackbar && snackbar->isShowing() ? snackbar->message() : QString();
}

QStringList udidsInTable(History &screen) {
    QStringList udids;
    const auto *model = screen.table()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        udids.append(model->index(row, HistoryTableModel::Udid).data().toString());
    return udids;
}

int rowOf(History &screen, const QString &udid) {
    // Returns -1 when the udid is not among the fetched rows.
    return int(udidsInTable(screen).indexOf(udid));
}

QStringList selectedUdids(const HistoryController &controller) {
    QStringList udids;
    for (const auto &device : controller.selected())
        udids.append(device.udid);
    return udids;
}

// Clicks the check box at the start of a row, in the middle of its column where the user sees
// it.
void clickRowCheckBox(History &screen, int row) {
    HistoryTable *table = screen.table();
    const QModelIndex index = table->model()->index(row, HistoryTableModel::Check);
    // Scrolling first puts the cell inside the viewport, so visualRect's centre is a point that
    // can be clicked.
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(index).center());
}

// The action buttons the user can see, top to bottom.
QList<QPushButton *> visibleActions(History &screen) {
    QList<QPushButton *> visible;
    for (QPushButton *button : screen.options()->actionButtons()) {
        if (button->isVisible())
            visible.append(button);
    }
    // Sorted by on-screen height, so the order is the layout's and not the order actionButtons
    // returns.
    std::sort(visible.begin(), visible.end(), [](QWidget *a, QWidget *b) {
        return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
    });
    return visible;
}

// Matches hidden buttons as well; runAction checks visibility separately.
QPushButton *action(History &screen, const QString &text) {
    for (QPushButton *button : screen.options()->actionButtons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Opens the menu and presses one of its buttons, as the user does.
void runAction(History &screen, const QString &text) {
    QVERIFY(screen.options()->isVisible());
    // Clicks only when the menu is closed, since clicking the round button on an open menu closes
    // it.
    if (!screen.options()->isOpen())
        QTest::mouseClick(screen.options()->menuButton(), Qt::LeftButton);
    QPushButton *button = action(screen, text);
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Bytes decoded from the Base64 at the end of a dashboard link.
QByteArray payloadOf(const QUrl &url) {
    const QString link = url.toString(QUrl::FullyEncoded);
    if (!link.startsWith(linkPrefix))
        return {};
    // Returns empty when the prefix differs or the Base64 is malformed, because
    // AbortOnBase64DecodingErrors makes decoding fail instead of skipping bad characters.
    return QByteArray::fromBase64(link.mid(linkPrefix.size()).toLatin1(),
                                  QByteArray::AbortOnBase64DecodingErrors);
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void routeOpensHistory();
    void emptyStoreShowsMessage();
    void unreadableHistoryShowsError();
    void recordFoundUnreadableAfterOpeningFailsTheLoad_data();
    void recordFoundUnreadableAfterOpeningFailsTheLoad();
    void longHistoryIsFetchedInPages();
    void listsNewestFirstWithEightColumns();
    void cellsDrawTextAsTheStyleDoes_data();
    void cellsDrawTextAsTheStyleDoes();

    void rowCheckBoxesSelectInClickOrder();
    void keyboardTogglesRows();
    void headerCheckBoxSelectsAllAndClears();
    void actionMenuOnlyWhileSelected();
    void actionMenuByKeyboard();

    void csvFields_data();
    void csvFields();
    void exportWritesSelectionInSelectionOrder();
    void exportReadsRecordsAfresh();
    void exportIncludesRecordsOfAnotherProcess_data();
    void exportIncludesRecordsOfAnotherProcess();
    void exportWithoutDownloadsDirectory();
    void exportFailure_data();
    void exportFailure();

    void linkCarriesOneRow();
    void linkNamesSurviveJsonReader_data();
    void linkNamesSurviveJsonReader();
    void linkCannotBeOpened();
    void linkWithoutDashboardAddress();

    void clearRemovesSelectedRecords();

private:
    // The events uploaded since the last call, once every queued event has gone out.
    QList<ordered_json> takeEvents();
    QList<ordered_json> takeEvents(const std::string &name);

    // Takes the analytics uploads.
    FakeHttpServer m_collector;
};

void TestHistory::initTestCase() {
    applyTheme(*qApp);
    QVERIFY(m_collector.isListening());
    // Every upload is answered with a success body, so the manager never retries an event.
    m_collector.replyWith({200, R"({"status":1,"error":null})"});
    Timing notices;
    // A long duration keeps each notice on screen until noticeOf reads it; the 1 ms slide makes it
    // appear at once.
    notices.noticeDuration = 60s;
    notices.noticeSlide = 1ms;
    Snackbar::setTiming(notices);

    ToolConfig analytics;
    analytics.setAnalytics(QString::fromLatin1(m_collector.url("")),
                           QStringLiteral("0123456789abcdef0123456789abcdef"));
    Timing uploads;
    // A short upload interval lets takeEvents' wait for an empty queue finish quickly.
    uploads.analyticsUpload = 20ms;
    uploads.releaseTimeout = 2000ms;
    // Initialisation must enable analytics; otherwise every event check below would see nothing.
    QVERIFY(MixpanelManager::init(analytics, uploads)->isEnabled());
}

QList<ordered_json> TestHistory::takeEvents() {
    QList<ordered_json> events;
    // Wrapped in a lambda because QTRY_COMPARE returns from its enclosing function on failure, and
    // takeEvents returns a value.
    [&] { QTRY_COMPARE(MixpanelManager::instance()->queued(), size_t(0)); }();
    for (const auto &request : std::as_const(m_collector.requests)) {
        // Each upload is form-encoded; its data field holds a percent-encoded Base64 JSON array,
        // which may carry several events.
        const QUrlQuery form(QString::fromLatin1(request.body));
        const QByteArray data = QByteArray::fromBase64(
            QUrl::fromPercentEncoding(
                form.queryItemValue(QStringLiteral("data"), QUrl::FullyEncoded).toLatin1())
                .toLatin1());
        for (const auto &event : ordered_json::parse(data.toStdString()))
            events.append(event);
    }
    // Cleared so the next call sees only events sent after this one.
    m_collector.requests.clear();
    return events;
}

QList<ordered_json> TestHistory::takeEvents(const std::string &name) {
    QList<ordered_json> matching;
    for (const auto &event : takeEvents()) {
        // Keeps the properties of events with this name and drops the rest.
        if (event["event"] == name)
            matching.append(event["properties"]);
    }
    return matching;
}

void TestHistory::routeOpensHistory() {
    HistoryWorld world;
    Navigator navigator(world.context);
    world.context.navigator = &navigator;
    // The application's own route table, so "/history" resolves as it does in the program.
    Application::addRoutes(navigator);
    auto *screen = qobject_cast<History *>(navigator.push(QStringLiteral("/history")));
    QVERIFY(screen);
    QCOMPARE(screen->titleBar()->title(), QStringLiteral("History"));
}

void TestHistory::emptyStoreShowsMessage() {
    HistoryWorld world;
    // Drains events left by earlier tests, so the single page event counted below belongs to this
    // screen.
    takeEvents();
    auto screen = world.open();

    QVERIFY(screen->emptyLabel()->isVisible());
    QCOMPARE(screen->emptyLabel()->text(), QStringLiteral("No configured devices."));
    QVERIFY(!screen->table()->isVisible());
    QVERIFY(!screen->options()->isVisible());

    const auto pages = takeEvents("page");
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages[0]["name"], "history");
}

void TestHistory::unreadableHistoryShowsError() {
    HistoryWorld world;
    world.save(QStringLiteral("good"), QStringLiteral("Lobby"), at(1, 9, 0));
    // Raw bytes that no record decodes from, stored beside a good record; the whole history is
    // refused, not just this entry.
    world.store.devices().writeRaw(QStringLiteral("broken"), QByteArray("\x0f\x01", 2));

    ConsoleCapture stderrCapture;
    auto screen = world.open();
    // The udid of the bad record is reported on stderr.
    QVERIFY(stderrCapture.finish().contains(QStringLiteral("broken")));

    auto *error = screen->findChild<ErrorBox *>();
    QVERIFY(error);
    QVERIFY(error->isVisible());
    QVERIFY(error->message().startsWith(QStringLiteral("The history cannot be read: ")));
    QVERIFY(!screen->emptyLabel()->isVisible());
    QVERIFY(!screen->table()->isVisible());
}

void TestHistory::recordFoundUnreadableAfterOpeningFailsTheLoad_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    // Each keeps the record's shape and time readable, so the fault shows only when the
    // record itself is read.
    QTest::newRow("malformed UTF-8 in the name")
        << QByteArray("Broken") << QByteArray::fromHex("fffe") + QByteArray("oken");
    // The model's text (type 4, length 6, "CU-720") becomes a boolean.
    QTest::newRow("model is not text")
        << QByteArray::fromHex("0406000000") + QByteArray("CU-720") << QByteArray::fromHex("0101");
}

void TestHistory::recordFoundUnreadableAfterOpeningFailsTheLoad() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    HistoryWorld world;
    world.save(QStringLiteral("good"), QStringLiteral("Lobby"), at(1, 9, 0));
    world.save(QStringLiteral("zzz"), QStringLiteral("Broken"), at(2, 9, 0));
    QByteArray stored = *world.store.devices().readRaw(QStringLiteral("zzz"));
    // Guards against a change in the stored encoding, which would leave the replacement doing
    // nothing and the test passing trivially.
    QVERIFY(stored.contains(from));
    stored.replace(from, to);
    world.store.devices().writeRaw(QStringLiteral("zzz"), stored);

    ConsoleCapture stderrCapture;
    auto screen = world.open();
    // Once the record is read, for the table or after the first frame, the whole history is
    // reported unreadable, as when the fault is found while loading.
    auto *error = screen->findChild<ErrorBox *>();
    // Polled because the fault may surface only when the record is read after the first frame.
    QTRY_VERIFY(error->isVisible());
    QVERIFY(stderrCapture.finish().contains(QStringLiteral("zzz")));
    QVERIFY(error->message().startsWith(QStringLiteral("The history cannot be read: ")));
    QVERIFY(error->message().contains(QStringLiteral("zzz")));
    QVERIFY(!screen->table()->isVisible());
    QVERIFY(!screen->emptyLabel()->isVisible());
    // The rows already loaded are dropped with the error, and so is any selection.
    QCOMPARE(screen->controller()->deviceCount(), 0);
    QVERIFY(!screen->controller()->hasSelection());
}

void TestHistory::longHistoryIsFetchedInPages() {
    HistoryWorld world;
    // 3000 rows, many more than one page, so both paging and select-all across unfetched rows are
    // exercised.
    constexpr int count = 3000;
    for (int i = 0; i < count; ++i) {
        // Saved as a bulk import or an earlier version would: straight into the store, without
        // a place in its order, times over a month.
        const QString udid = QStringLiteral("udid-%1").arg(i, 5, 10, QLatin1Char('0'));
        const DeviceRecord record{QStringLiteral("default"),
                                  QStringLiteral("Room %1").arg(i),
                                  at(1, 0, 0).addSecs(qint64(i) * 613 % (30 * 86400)),
                                  udid,
                                  QStringLiteral("CU-720"),
                                  QStringLiteral("SN"),
                                  std::nullopt,
                                  std::nullopt};
        world.store.devices().writeRaw(udid, encodeValue(record.toStoredValue(), udid));
    }
    auto screen = world.open();
    HistoryController *controller = screen->controller();
    // The first frame has a page, not the whole history.
    QVERIFY(controller->deviceCount() >= HistoryController::pageSize);
    QVERIFY(controller->deviceCount() < count);
    QVERIFY(controller->canFetchMore());
    QVERIFY(controller->loadError().isEmpty());

    // Select-all takes every record, fetched or not.
    QCheckBox *all = screen->table()->selectAllBox();
    all->click();
    QCOMPARE(controller->selected().size(), count);
    // Select-all's first entry is the table's first row, so it follows the table's sort.
    QCOMPARE(controller->selected().first().name, controller->device(0).name);
    QCOMPARE(all->checkState(), Qt::Checked);
    const QStringList selectedOrder = selectedUdids(*controller);

    // Scrolling to the end fetches the rest, a page at a time, in the order select-all took.
    HistoryTable *table = screen->table();
    qsizetype fetched = controller->deviceCount();
    // The guard bounds the loop at count rounds in case fetching stops without canFetchMore
    // turning false.
    for (int guard = 0; controller->canFetchMore() && guard < count; ++guard) {
        table->scrollToBottom();
        QTRY_VERIFY(controller->deviceCount() > fetched || !controller->canFetchMore());
        // Each scroll adds at most one page.
        QVERIFY(controller->deviceCount() - fetched <= HistoryController::pageSize);
        fetched = controller->deviceCount();
    }
    QCOMPARE(controller->deviceCount(), count);
    QCOMPARE(table->model()->rowCount(), count);
    // The rows fetched later arrive in exactly the order select-all took before they were fetched.
    QCOMPARE(udidsInTable(*screen), selectedOrder);
    for (int row = 1; row < count; ++row)
        QVERIFY(controller->device(row - 1).updated_at >= controller->device(row).updated_at);
    // One row unselected after select-all leaves a partial selection.
    all->click();
    QVERIFY(!controller->hasSelection());
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    clickRowCheckBox(*screen, 0);
    QCOMPARE(all->checkState(), Qt::PartiallyChecked);
}

void TestHistory::listsNewestFirstWithEightColumns() {
    HistoryWorld world;
    world.save(QStringLiteral("aaa"), QStringLiteral("Oldest"), at(1, 9, 0));
    // Newest is in another project and has no addresses, which checks the first column and the
    // empty cells.
    world.save(QStringLiteral("bbb"), QStringLiteral("Newest"), at(3, 14, 5), std::nullopt,
               std::nullopt, QStringLiteral("Campus"));
    world.save(QStringLiteral("ccc"), QStringLiteral("Middle"), at(2, 0, 30));
    auto screen = world.open();

    QVERIFY(!screen->emptyLabel()->isVisible());
    QVERIFY(screen->table()->isVisible());
    QCOMPARE(udidsInTable(*screen), (QStringList{"bbb", "ccc", "aaa"}));

    const QAbstractItemModel *model = screen->table()->model();
    QStringList headers;
    // Starts at the Project column, so the check box column is left out of the header and cell
    // lists.
    for (int column = HistoryTableModel::Project; column < model->columnCount(); ++column)
        headers.append(model->headerData(column, Qt::Horizontal).toString());
    QCOMPARE(headers,
             (QStringList{"Project", "Name", "Update", "Udid", "Model", "SN", "Wifi", "Ethernet"}));

    const auto row = [model](int r) {
        QStringList cells;
        for (int column = HistoryTableModel::Project; column < model->columnCount(); ++column)
            cells.append(model->index(r, column).data().toString());
        return cells;
    };
    // Dates are shown as year/month/day hour:minute; missing addresses are empty strings.
    QCOMPARE(row(0), (QStringList{"Campus", "Newest", "2024/03/03 14:05", "bbb", "CU-720", "SN-bbb",
                                  "", ""}));
    QCOMPARE(row(1), (QStringList{"default", "Middle", "2024/03/02 00:30", "ccc", "CU-720",
                                  "SN-ccc", "AA:BB:CC:00:00:01", "AA:BB:CC:00:00:02"}));
    QCOMPARE(model->index(0, HistoryTableModel::Check).data(Qt::CheckStateRole).toInt(),
             int(Qt::Unchecked));
}

void TestHistory::cellsDrawTextAsTheStyleDoes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("fits") << QStringLiteral("Room 12") << 240 << true << Qt::LeftToRight;
    QTest::newRow("elided") << QStringLiteral("A room name far too long for its narrow column")
                            << 90 << true << Qt::LeftToRight;
    QTest::newRow("disabled") << QStringLiteral("AA:BB:CC:00:00:01") << 240 << false
                              << Qt::LeftToRight;
    QTest::newRow("right to left")
        << QStringLiteral("Salle 12 du bâtiment B") << 120 << true << Qt::RightToLeft;
}

// The table draws its text cells itself, shaping each text once; what it draws is what the
// style draws for the same cell inside its padding.
void TestHistory::cellsDrawTextAsTheStyleDoes() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, enabled);
    QFETCH(Qt::LayoutDirection, direction);
    HistoryWorld world;
    world.save(QStringLiteral("aaa"), QStringLiteral("Room"), at(1, 9, 0));
    auto screen = world.open();
    HistoryTable *table = screen->table();
    QAbstractItemDelegate *delegate = table->itemDelegate();

    // Cells of any model: a text and an empty one, after the check boxes' column.
    QStandardItemModel cells(1, 3);
    cells.setItem(0, 1, new QStandardItem(text));
    cells.setItem(0, 2, new QStandardItem(QString()));
    const QModelIndex withText = cells.index(0, 1);
    const QModelIndex empty = cells.index(0, 2);

    // The option is built as a view would build it, with the table's font and metrics, so the
    // delegate and the plain delegate measure the same text.
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.widget = table;
    option.font = table->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.direction = direction;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = Qt::ElideRight;
    option.rect = QRect(0, 0, width, 44);
    option.state = QStyle::State_Active;
    if (enabled)
        option.state |= QStyle::State_Enabled;
    const auto paint = [&](const std::function<void(QPainter &)> &draw) {
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        draw(painter);
        painter.end();
        return image;
    };
    const QImage drawn = paint([&](QPainter &p) { delegate->paint(&p, option, withText); });
    const QImage background = paint([&](QPainter &p) { delegate->paint(&p, option, empty); });
    // The text cell must differ from the empty one, proving text was drawn at all.
    QVERIFY(drawn != background);

    // The style's drawing of the text, in the room the table's padding leaves it.
    QStyledItemDelegate plain;
    // The delegate's extra width split over both sides; e.g. hints of 120 and 100 give a padding
    // of 10.
    const int padding =
        (delegate->sizeHint(option, withText).width() - plain.sizeHint(option, withText).width()) /
        2;
    QVERIFY(padding > 0);
    QStyleOptionViewItem inside(option);
    // The plain delegate draws the same cell narrowed by the padding on each side.
    inside.rect.adjust(padding, 0, -padding, 0);
    QImage expected = background;
    {
        QPainter painter(&expected);
        plain.paint(&painter, inside, withText);
    }
    // A pixel-exact match, clipping and eliding included.
    QCOMPARE(drawn, expected);

    // The room it asks for is the style's and the padding, whatever the cell's width.
    for (const QModelIndex &index : {withText, empty}) {
        const QSize asked = delegate->sizeHint(option, index);
        const QSize style = plain.sizeHint(option, index);
        // The padding adds to the width only; the height is the style's.
        QCOMPARE(asked, QSize(style.width() + 2 * padding, style.height()));
    }
}

void TestHistory::rowCheckBoxesSelectInClickOrder() {
    HistoryWorld world;
    // Days 3, 2 and 1, so the table rows are A, B, C.
    world.save(QStringLiteral("A"), QStringLiteral("Alpha"), at(3, 9, 0));
    world.save(QStringLiteral("B"), QStringLiteral("Bravo"), at(2, 9, 0));
    world.save(QStringLiteral("C"), QStringLiteral("Charlie"), at(1, 9, 0));
    auto screen = world.open();
    HistoryController *controller = screen->controller();

    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("B")));
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("A")));
    // B was clicked before A, so it comes first even though A is above it in the table.
    QCOMPARE(controller->selected(),
             (QList<HistoryController::SelectedDevice>{{"B", "Bravo"}, {"A", "Alpha"}}));
    const QAbstractItemModel *model = screen->table()->model();
    QCOMPARE(model->index(rowOf(*screen, QStringLiteral("B")), HistoryTableModel::Check)
                 .data(Qt::CheckStateRole)
                 .toInt(),
             int(Qt::Checked));
    QCOMPARE(model->index(rowOf(*screen, QStringLiteral("C")), HistoryTableModel::Check)
                 .data(Qt::CheckStateRole)
                 .toInt(),
             int(Qt::Unchecked));
    QCOMPARE(screen->table()->selectAllBox()->checkState(), Qt::PartiallyChecked);

    // Unchecking B keeps A; checking B again puts it after A.
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("B")));
    QCOMPARE(selectedUdids(*controller), QStringList{"A"});
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("B")));
    QCOMPARE(selectedUdids(*controller), (QStringList{"A", "B"}));
}

void TestHistory::keyboardTogglesRows() {
    HistoryWorld world;
    world.save(QStringLiteral("A"), QStringLiteral("Alpha"), at(3, 9, 0));
    world.save(QStringLiteral("B"), QStringLiteral("Bravo"), at(2, 9, 0));
    auto screen = world.open();
    HistoryTable *table = screen->table();

    table->setFocus(Qt::TabFocusReason);
    // Row 1 is B, the older of the two.
    table->setCurrentIndex(table->model()->index(1, HistoryTableModel::Name));
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(selectedUdids(*screen->controller()), QStringList{"B"});
    // Up moves to A; Space adds it after B, then removes it again.
    QTest::keyClick(table, Qt::Key_Up);
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(selectedUdids(*screen->controller()), (QStringList{"B", "A"}));
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(selectedUdids(*screen->controller()), QStringList{"B"});
    // Ctrl+A keeps B first and adds A after it.
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selectedUdids(*screen->controller()), (QStringList{"B", "A"}));
}

void TestHistory::headerCheckBoxSelectsAllAndClears() {
    HistoryWorld world;
    world.save(QStringLiteral("A"), QStringLiteral("Alpha"), at(3, 9, 0));
    world.save(QStringLiteral("B"), QStringLiteral("Bravo"), at(2, 9, 0));
    world.save(QStringLiteral("C"), QStringLiteral("Charlie"), at(1, 9, 0));
    auto screen = world.open();
    QCheckBox *all = screen->table()->selectAllBox();
    QVERIFY(all->isVisible());
    QCOMPARE(all->accessibleName(), QStringLiteral("Select all"));

    // The box sits in the header above the rows' check boxes.
    QHeaderView *header = screen->table()->horizontalHeader();
    QVERIFY(header->rect().contains(all->geometry().center()));
    // The box's centre lies within the check box column's width.
    QVERIFY(all->geometry().center().x() < header->sectionSize(HistoryTableModel::Check));

    // With one row selected first, select-all keeps it first and adds the rest in table order.
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("C")));
    QTest::mouseClick(all, Qt::LeftButton);
    QCOMPARE(selectedUdids(*screen->controller()), (QStringList{"C", "A", "B"}));
    QCOMPARE(all->checkState(), Qt::Checked);
    QVERIFY(screen->options()->isVisible());

    QTest::mouseClick(all, Qt::LeftButton);
    QVERIFY(screen->controller()->selected().isEmpty());
    QCOMPARE(all->checkState(), Qt::Unchecked);
    QVERIFY(!screen->options()->isVisible());

    // Space on the focused box works the same.
    all->setFocus();
    QTest::keyClick(all, Qt::Key_Space);
    QCOMPARE(screen->controller()->selected().size(), 3);
}

void TestHistory::actionMenuOnlyWhileSelected() {
    HistoryWorld world;
    world.save(QStringLiteral("A"), QStringLiteral("Alpha"), at(3, 9, 0));
    world.save(QStringLiteral("B"), QStringLiteral("Bravo"), at(2, 9, 0));
    auto screen = world.open();
    FloatingOptions *options = screen->options();
    QVERIFY(!options->isVisible());

    // A selection shows the round button, but the menu starts closed with every action hidden.
    clickRowCheckBox(*screen, 0);
    QVERIFY(options->isVisible());
    QVERIFY(!options->isOpen());
    QVERIFY(visibleActions(*screen).isEmpty());
    QCOMPARE(options->menuButton()->accessibleName(), QStringLiteral("Actions"));

    // Lower right of the page, over the table.
    const QRect button(options->menuButton()->mapTo(screen.get(), QPoint()),
                       options->menuButton()->size());
    // Within 60 pixels of the right and bottom edges.
    QVERIFY(button.right() > screen->width() - 60);
    QVERIFY(button.bottom() > screen->height() - 60);

    QTest::mouseClick(options->menuButton(), Qt::LeftButton);
    QVERIFY(options->isOpen());
    QStringList texts;
    for (QPushButton *b : visibleActions(*screen))
        texts.append(b->text());
    QCOMPARE(texts, (QStringList{"Link to dashboard", "Export as CSV", "Clear from history"}));
    // Each action lies above the round button, so the menu opens upwards.
    for (QPushButton *b : visibleActions(*screen))
        QVERIFY(b->mapTo(screen.get(), QPoint()).y() < button.top());

    // The round button closes it again; a selection change shows it closed.
    QTest::mouseClick(options->menuButton(), Qt::LeftButton);
    QVERIFY(!options->isOpen());
    // Reopened, then closed again by the change of selection.
    QTest::mouseClick(options->menuButton(), Qt::LeftButton);
    clickRowCheckBox(*screen, 1);
    QVERIFY(options->isVisible());
    QVERIFY(!options->isOpen());
    QVERIFY(visibleActions(*screen).isEmpty());

    // Unticking both rows empties the selection, which hides the button.
    clickRowCheckBox(*screen, 0);
    clickRowCheckBox(*screen, 1);
    QVERIFY(!options->isVisible());
}

void TestHistory::actionMenuByKeyboard() {
    HistoryWorld world;
    world.save(QStringLiteral("A"), QStringLiteral("Alpha"), at(3, 9, 0));
    auto screen = world.open();
    QCheckBox *all = screen->table()->selectAllBox();
    FloatingOptions *options = screen->options();

    // Back button, select-all box, table, then the menu.
    screen->titleBar()->leading()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), all);
    QTest::keyClick(all, Qt::Key_Space);
    QVERIFY(options->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), screen->table());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), options->menuButton());

    // Opening moves the focus to the first action; Tab walks the actions top to bottom.
    QTest::keyClick(options->menuButton(), Qt::Key_Space);
    QVERIFY(options->isOpen());
    QCOMPARE(QApplication::focusWidget(), action(*screen, QStringLiteral("Link to dashboard")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), action(*screen, QStringLiteral("Export as CSV")));

    // Escape closes the menu, not the screen, and leaves the focus on the round button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!options->isOpen());
    QVERIFY(screen->isVisible());
    QCOMPARE(QApplication::focusWidget(), options->menuButton());

    // An action run from the keyboard.
    QTest::keyClick(options->menuButton(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!options->isOpen());
    QVERIFY(QFile::exists(world.exportPath()));
}

void TestHistory::csvFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain") << "Lobby 2"
                           << "Lobby 2";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("separator") << "Room;1"
                               << "\"Room;1\"";
    QTest::newRow("double quote") << "The \"big\" room"
                                  << "\"The \"\"big\"\" room\"";
    QTest::newRow("line feed") << "two\nlines"
                               << "\"two\nlines\"";
    QTest::newRow("carriage return alone") << "a\rb"
                                           << "\"a\rb\"";
    QTest::newRow("carriage return at the end") << "Lobby\r"
                                                << "\"Lobby\r\"";
    QTest::newRow("formula =") << "=HYPERLINK(\"http://x\")"
                               << "\"'=HYPERLINK(\"\"http://x\"\")\"";
    QTest::newRow("formula +") << "+1+1"
                               << "\"'+1+1\"";
    QTest::newRow("formula -") << "-2+3"
                               << "\"'-2+3\"";
    QTest::newRow("formula @") << "@SUM(A1)"
                               << "\"'@SUM(A1)\"";
    QTest::newRow("formula with separator") << "=A1;B1"
                                            << "\"'=A1;B1\"";
    QTest::newRow("formula sign inside") << "a=b-c+d@e"
                                         << "a=b-c+d@e";
    // A leading space is not skipped, so " =1" is written as it stands.
    QTest::newRow("leading space before =") << " =1"
                                            << " =1";
    QTest::newRow("non-ASCII kept") << "Salle \u00e9t\u00e9 \u4e2d"
                                    << "Salle \u00e9t\u00e9 \u4e2d";
    QTest::newRow("comma and single quote") << "a,b 'c'"
                                            << "a,b 'c'";
    QTest::newRow("only a quote") << "\""
                                  << "\"\"\"\"";
    // A tab or carriage return before a formula is skipped by spreadsheets.
    QTest::newRow("leading tab") << "\t=3+3"
                                 << "\"'\t=3+3\"";
    QTest::newRow("leading carriage return") << "\r-4"
                                             << "\"'\r-4\"";
    QTest::newRow("tab inside kept") << "a\tb"
                                     << "a\tb";
    // What a monitor sent cannot reach a terminal or turn the reading order.
    QTest::newRow("terminal escape") << "\x1b[2JAV-410"
                                     << "\\u{001B}[2JAV-410";
    QTest::newRow("right-to-left override") << QStringLiteral("SN\u202e0001") << "SN\\u{202E}0001";
    QTest::newRow("C1 and DEL") << QStringLiteral("a\u0085b\u007f") << "a\\u{0085}b\\u{007F}";
}

void TestHistory::csvFields() {
    QFETCH(QString, field);
    QFETCH(QString, written);
    // build joins fields with ';' and rows with '\n', with no final newline:
    // {{"Room;1","x"},{"y"}} gives "\"Room;1\";x\ny".
    const auto csv = HistoryController::createCSVBuilder();
    QCOMPARE(csv.field(field), written);
    QCOMPARE(csv.build({{field, QStringLiteral("x")}, {QStringLiteral("y")}}),
             written + QStringLiteral(";x\ny"));
}

namespace {

mode_t fileMode(const QString &path) {
    // Zero-initialised, so a failed stat gives mode 0 and the comparison fails.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // Only the permission bits are kept, so the result compares with 0600.
    return info.st_mode & 0777;
}

} // namespace

void TestHistory::exportWritesSelectionInSelectionOrder() {
    // Whatever the umask, the export is the user's alone, also where it replaces a file.
    const mode_t umaskBefore = ::umask(022);
    // The process umask is restored however the test ends.
    const auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    HistoryWorld world;
    world.save(QStringLiteral("udid-a"), QStringLiteral("Room;1"), at(2, 9, 7));
    world.save(QStringLiteral("udid-b"), QStringLiteral("The \"big\" room"), at(1, 14, 5),
               std::nullopt, std::nullopt);
    world.save(QStringLiteral("udid-c"), QStringLiteral("Café ∞"), at(3, 0, 0),
               QStringLiteral("AA:BB:CC:00:00:03"), std::nullopt);
    // An export in the same minute replaces the earlier file.
    {
        // A 500-byte file under the same name, created as 0644 under umask 022; the export must
        // replace its content and narrow its mode.
        QFile earlier(world.exportPath());
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(QByteArray(500, 'x'));
    }
    takeEvents();
    auto screen = world.open();

    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("udid-b")));
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("udid-a")));
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("udid-c")));
    runAction(*screen, QStringLiteral("Export as CSV"));

    // Rows follow the click order b, a, c. The name is quoted by the CSV rules, "Café ∞" is
    // written as UTF-8, there is no project column and no final newline.
    const QByteArray expected =
        "updated_at;udid;name;model;sn;wifi_mac;ethernet_mac\n"
        "2024/03/01 14:05;udid-b;\"The \"\"big\"\" room\";CU-720;SN-udid-b;;\n"
        "2024/03/02 09:07;udid-a;\"Room;1\";CU-720;SN-udid-a;AA:BB:CC:00:00:01;"
        "AA:BB:CC:00:00:02\n"
        "2024/03/03 00:00;udid-c;Caf\xC3\xA9 \xE2\x88\x9E;CU-720;SN-udid-c;AA:BB:CC:00:00:03;";
    QCOMPARE(readFile(world.exportPath()), expected);
    QCOMPARE(fileMode(world.exportPath()), mode_t(0600));
    // Only the export is left in the directory.
    QCOMPARE(QDir(*world.services.downloads).entryList(QDir::Files),
             QStringList{"device_export_20240301_1405.csv"});
    QCOMPARE(noticeOf(screen.get()),
             QStringLiteral("Export file created and saved under '%1'").arg(world.exportPath()));
    QVERIFY(!screen->options()->isOpen());

    // The event counts the three devices exported.
    const auto actions = takeEvents("action");
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions[0]["history"], "download csv");
    QCOMPARE(actions[0]["devices"], 3);
}

void TestHistory::exportReadsRecordsAfresh() {
    const mode_t umaskBefore = ::umask(022);
    const auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    HistoryWorld world;
    world.save(QStringLiteral("A"), QStringLiteral("Alpha"), at(2, 9, 0));
    world.save(QStringLiteral("B"), QStringLiteral("Bravo"), at(1, 9, 0));
    auto screen = world.open();
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("A")));
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("B")));

    // Meanwhile A is saved again under another name and B is gone from the store.
    world.save(QStringLiteral("A"), QStringLiteral("Alpha renamed"), at(4, 8, 15));
    Devices(world.store).deleteDevice(QStringLiteral("B"));
    // A file the export creates where a missing directory was.
    world.services.downloads = world.root.filePath(QStringLiteral("new/Downloads"));
    runAction(*screen, QStringLiteral("Export as CSV"));

    QCOMPARE(readFile(world.exportPath()),
             QByteArray("updated_at;udid;name;model;sn;wifi_mac;ethernet_mac\n"
                        "2024/03/04 08:15;A;Alpha renamed;CU-720;SN-A;AA:BB:CC:00:00:01;"
                        "AA:BB:CC:00:00:02"));
    QCOMPARE(fileMode(world.exportPath()), mode_t(0600));
    // B no longer exists, so the event counts one device.
    QCOMPARE(takeEvents("action").value(0)["devices"], 1);
}

void TestHistory::exportIncludesRecordsOfAnotherProcess_data() {
    QTest::addColumn<bool>("screenOpenFirst");
    // The store was open (the tool running) when the batch run saved, then History opened:
    // the monitor is in the table and its row is exported.
    QTest::newRow("saved before History opened") << false;
    // Saved while History is open: select-all takes it, though no page of the table has it.
    QTest::newRow("saved while History is open") << true;
}

void TestHistory::exportIncludesRecordsOfAnotherProcess() {
    QFETCH(bool, screenOpenFirst);
    HistoryWorld world;
    world.save(QStringLiteral("here"), QStringLiteral("Saved here"), at(1, 9, 0));
    // Starts this same test binary with saverSwitch set, so main saves one record into the store
    // and exits without running tests. Forwarded channels put the child's output in this test's
    // log.
    const auto saveElsewhere = [&] {
        QProcess batch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(saverSwitch), world.store.directory());
        batch.setProcessEnvironment(env);
        batch.setProcessChannelMode(QProcess::ForwardedChannels);
        batch.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(batch.waitForFinished(30000));
        QCOMPARE(batch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(batch.exitCode(), 0);
    };
    std::unique_ptr<History> screen;
    if (screenOpenFirst) {
        screen = world.open();
        QCOMPARE(udidsInTable(*screen), QStringList{"here"});
        saveElsewhere();
        QTest::mouseClick(screen->table()->selectAllBox(), Qt::LeftButton);
        // The batch record (March 5) is newer than "here" (March 1), so it comes first in table
        // order.
        QCOMPARE(selectedUdids(*screen->controller()), (QStringList{"batch", "here"}));
    } else {
        saveElsewhere();
        screen = world.open();
        QCOMPARE(udidsInTable(*screen), (QStringList{"batch", "here"}));
        clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("batch")));
        clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("here")));
    }
    runAction(*screen, QStringLiteral("Export as CSV"));

    QCOMPARE(readFile(world.exportPath()),
             QByteArray("updated_at;udid;name;model;sn;wifi_mac;ethernet_mac\n"
                        "2024/03/05 08:30;batch;Saved by a batch run;AV-410;SN-batch;"
                        "AA:BB:CC:00:00:09;\n"
                        "2024/03/01 09:00;here;Saved here;CU-720;SN-here;AA:BB:CC:00:00:01;"
                        "AA:BB:CC:00:00:02"));
    QCOMPARE(noticeOf(screen.get()),
             QStringLiteral("Export file created and saved under '%1'").arg(world.exportPath()));
}

void TestHistory::exportWithoutDownloadsDirectory() {
    HistoryWorld world;
    world.save(QStringLiteral("A"), QStringLiteral("Alpha"), at(2, 9, 0));
    // Empty downloads path: the export fails before any file is written.
    world.services.downloads = QString();
    takeEvents();
    auto screen = world.open();
    clickRowCheckBox(*screen, 0);
    runAction(*screen, QStringLiteral("Export as CSV"));

    QCOMPARE(noticeOf(screen.get()), QStringLiteral("Cannot access any export directory."));
    QVERIFY(QDir(world.root.path()).entryList({"*.csv"}, QDir::Files).isEmpty());
    // No event is sent, unlike exportFailure, where the event goes out before the write.
    QVERIFY(takeEvents("action").isEmpty());
}

void TestHistory::exportFailure_data() {
    QTest::addColumn<QString>("obstacle");
    // A file where the downloads directory should be: nothing can be created below it.
    QTest::newRow("directory is a file") << "downloads";
    // A directory in the place of the export file.
    QTest::newRow("export name is a directory") << "target";
}

void TestHistory::exportFailure() {
    QFETCH(QString, obstacle);
    HistoryWorld world;
    world.save(QStringLiteral("A"), QStringLiteral("Alpha"), at(2, 9, 0));
    if (obstacle == QLatin1String("downloads")) {
        QFile file(world.root.filePath(QStringLiteral("plain-file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A regular file stands in the path, so no directory can be made below it.
        world.services.downloads = file.fileName() + QStringLiteral("/Downloads");
    } else {
        // Creates a directory with the export file's own name.
        QVERIFY(QDir().mkpath(world.exportPath()));
    }
    // Taken after the obstacle is set, since exportPath depends on services.downloads.
    const QString path = world.exportPath();
    takeEvents();
    auto screen = world.open();
    clickRowCheckBox(*screen, 0);

    ConsoleCapture stderrCapture;
    runAction(*screen, QStringLiteral("Export as CSV"));
    const QString reported = stderrCapture.finish();

    QCOMPARE(noticeOf(screen.get()), QStringLiteral("Cannot save '%1'").arg(path));
    QVERIFY2(reported.contains(QStringLiteral("cannot")), qPrintable(reported));
    // Nothing may be left at the path as a regular file.
    QVERIFY(!QFileInfo(path).isFile());
    // The event goes out before the write is tried.
    const auto actions = takeEvents("action");
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions[0]["history"], "download csv");
}

void TestHistory::linkCarriesOneRow() {
    HistoryWorld world;
    world.save(QStringLiteral("0123456789abcdef"), QStringLiteral("Lobby 2"), at(2, 9, 0));
    world.save(QStringLiteral("other"), QStringLiteral("Other"), at(1, 9, 0));
    takeEvents();
    auto screen = world.open();
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("0123456789abcdef")));
    runAction(*screen, QStringLiteral("Link to dashboard"));

    // Only the selected row's device goes in the link, and it is opened once.
    QCOMPARE(world.services.launched.size(), 1);
    const QUrl url = world.services.launched.first();
    // The URL the browser was asked to open is the one that launched.
    QCOMPARE(world.services.asked, QList<QUrl>{url});
    const QByteArray payload = R"([{"udid":"0123456789abcdef","name":"Lobby 2"}])";
    // The payload is a JSON array of udid and name, in standard Base64 after the prefix.
    QCOMPARE(url.toString(QUrl::FullyEncoded),
             linkPrefix + QString::fromLatin1(payload.toBase64()));
    QCOMPARE(payloadOf(url), payload);
    QVERIFY(!screen->options()->isOpen());

    const auto actions = takeEvents("action");
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions[0]["history"], "link to dashboard");
    QCOMPARE(actions[0]["devices"], 1);
}

void TestHistory::linkNamesSurviveJsonReader_data() {
    QTest::addColumn<QString>("name");
    // How the name's characters stand in the payload bytes.
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("Latin-1 letter, one byte") << "Café" << QByteArray("Caf\xE9");
    QTest::newRow("euro sign") << "Büro €5" << QByteArray("B\xFCro \\u20ac5");
    QTest::newRow("emoji beyond U+FFFF") << "Lab 😀" << QByteArray("Lab \\ud83d\\ude00");
    QTest::newRow("CJK") << "会议室" << QByteArray("\\u4f1a\\u8bae\\u5ba4");
    QTest::newRow("JSON specials") << "say \"hi\" \\ now\n" << QByteArray(R"(say \"hi\" \\ now\n)");
}

void TestHistory::linkNamesSurviveJsonReader() {
    QFETCH(QString, name);
    QFETCH(QByteArray, written);
    HistoryWorld world;
    world.save(QStringLiteral("A"), QStringLiteral("Plain"), at(2, 9, 0));
    // B is older, so A is above it, but B is clicked first.
    world.save(QStringLiteral("B"), name, at(1, 9, 0));
    auto screen = world.open();
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("B")));
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("A")));
    runAction(*screen, QStringLiteral("Link to dashboard"));

    QCOMPARE(world.services.launched.size(), 1);
    const QByteArray payload = payloadOf(world.services.launched.first());
    QVERIFY(payload.contains("\"name\":\"" + written + "\""));

    // One byte per character: the bytes read as Latin-1 are the JSON text, which a standard
    // reader turns back into the names, B before A.
    const auto json = nlohmann::json::parse(QString::fromLatin1(payload).toStdString());
    QVERIFY(json.is_array());
    QCOMPARE(json.size(), size_t(2));
    QCOMPARE(json[0].size(), size_t(2));
    QCOMPARE(QString::fromStdString(json[0]["udid"]), QStringLiteral("B"));
    QCOMPARE(QString::fromStdString(json[0]["name"]), name);
    QCOMPARE(QString::fromStdString(json[1]["name"]), QStringLiteral("Plain"));
}

void TestHistory::linkCannotBeOpened() {
    HistoryWorld world;
    world.save(QStringLiteral("A"), QStringLiteral("Alpha"), at(2, 9, 0));
    world.services.browserWorks = false;
    takeEvents();
    auto screen = world.open();
    clickRowCheckBox(*screen, 0);

    // Emptied first, so the text compared at the end can only come from this action.
    QGuiApplication::clipboard()->clear();
    // The warning is expected, which keeps it out of the test's failures.
    QTest::ignoreMessage(QtWarningMsg, "cannot launch url");
    runAction(*screen, QStringLiteral("Link to dashboard"));
    QCOMPARE(world.services.asked.size(), 1);
    QVERIFY(world.services.launched.isEmpty());
    // The user is told, and has the link on the clipboard to open by hand.
    const QString link = screen->controller()->dashboardLink();
    QVERIFY(link.startsWith(linkPrefix));
    QCOMPARE(noticeOf(screen.get()),
             QStringLiteral("No web browser could be opened. The address was copied to the "
                            "clipboard: ") +
                 link);
    QCOMPARE(QGuiApplication::clipboard()->text(), link);
    // The event is still sent although no browser opened.
    QCOMPARE(takeEvents("action").size(), 1);
}

void TestHistory::linkWithoutDashboardAddress() {
    HistoryWorld world;
    world.save(QStringLiteral("A"), QStringLiteral("Alpha"), at(2, 9, 0));
    // Without a base address no link is built: nothing is asked of the platform, the link is empty
    // and no event is sent.
    world.context.config.setDashboardBaseUrl(QString());
    takeEvents();
    auto screen = world.open();
    clickRowCheckBox(*screen, 0);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^cannot launch url: no dashboard")));
    runAction(*screen, QStringLiteral("Link to dashboard"));
    QVERIFY(world.services.asked.isEmpty());
    QVERIFY(world.services.launched.isEmpty());
    QCOMPARE(screen->controller()->dashboardLink(), QString());
    QVERIFY(takeEvents("action").isEmpty());
}

void TestHistory::clearRemovesSelectedRecords() {
    HistoryWorld world;
    world.save(QStringLiteral("A"), QStringLiteral("Alpha"), at(3, 9, 0));
    world.save(QStringLiteral("B"), QStringLiteral("Bravo"), at(2, 9, 0));
    world.save(QStringLiteral("C"), QStringLiteral("Charlie"), at(1, 9, 0));
    auto screen = world.open();
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("C")));
    clickRowCheckBox(*screen, rowOf(*screen, QStringLiteral("A")));
    runAction(*screen, QStringLiteral("Clear from history"));

    // No question asked: gone from the store and the table at once.
    QVERIFY(!QApplication::activeModalWidget());
    Devices devices(world.store);
    QVERIFY(!devices.getDevice(QStringLiteral("A")));
    QVERIFY(!devices.getDevice(QStringLiteral("C")));
    QVERIFY(devices.getDevice(QStringLiteral("B")));
    QCOMPARE(udidsInTable(*screen), QStringList{"B"});
    // Removing the selected records also clears the selection, which hides the menu and unticks
    // the header box.
    QVERIFY(screen->controller()->selected().isEmpty());
    QVERIFY(!screen->options()->isVisible());
    QCOMPARE(screen->table()->selectAllBox()->checkState(), Qt::Unchecked);

    // Clearing the last record leaves the empty history.
    clickRowCheckBox(*screen, 0);
    runAction(*screen, QStringLiteral("Clear from history"));
    QVERIFY(devices.listDevices().isEmpty());
    QVERIFY(screen->emptyLabel()->isVisible());
    QVERIFY(!screen->table()->isVisible());
}

int main(int argc, char *argv[]) {
    // Checked before QApplication is built, so a child started by saveElsewhere saves its record
    // without creating a GUI or running the suite.
    const QByteArray saveInto = qgetenv(saverSwitch);
    if (!saveInto.isEmpty())
        return saveAsAnotherProcess(QString::fromLocal8Bit(saveInto));
    QApplication app(argc, argv);
    TestHistory test;
    // Gives QFINDTESTDATA this source's directory, which QTEST_MAIN would otherwise set.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_history.moc"
