#include "appcontext.h"
#include "db/devices.h"
#include "db/store.h"
#include "pages/history/historycontroller.h"
#include "pages/history/historytablemodel.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The history screen loads every record at once; this measures that load on a history of
// 10,000 monitors, together with opening such a store and reading one record, sorting the
// records for the screen, building its table model and selecting every row.
class BenchHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void listDevices();
    void getDevice();
    void openStore();
    void loadHistoryNewestFirst();
    void buildTableModel();
    void selectAllRows();

private:
    // Rows a maximised history window shows at once.
    static constexpr int visibleRows = 20;

    static constexpr int recordCount = 10000;
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
    QString m_someUdid;
};

void BenchHistory::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_store = std::make_unique<Store>();
    m_store->init(m_dir.path());
    Devices devices(*m_store);

    // Identifiers in no particular order, as monitors come.
    QRandomGenerator random(539);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < recordCount; ++i) {
        const QString udid = QStringLiteral("%1%2")
                                 .arg(random.generate64(), 16, 16, QLatin1Char('0'))
                                 .arg(i, 8, 16, QLatin1Char('0'));
        if (i == recordCount / 2)
            m_someUdid = udid;
        devices.saveDevice(
            QStringLiteral("default"), QStringLiteral("Room %1").arg(i), udid,
            QStringLiteral("CU-720"), QStringLiteral("SN%1").arg(i, 8, 10, QLatin1Char('0')),
            QStringLiteral("AA:BB:CC:%1:%2:%3")
                .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
                .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                .arg(i & 0xff, 2, 16, QLatin1Char('0'))
                .toUpper(),
            i % 3 == 0 ? std::nullopt
                       : std::optional<QString>(QStringLiteral("AA:BB:CC:00:00:01")));
    }
    const qint64 elapsed = timer.elapsed();
    qInfo("saved %d records one transaction each in %lld ms (%.3f ms per record)", recordCount,
          elapsed, double(elapsed) / recordCount);
}

void BenchHistory::listDevices() {
    Devices devices(*m_store);
    QList<DeviceRecord> records;
    QBENCHMARK {
        records = devices.listDevices();
    }
    QCOMPARE(records.size(), recordCount);
}

void BenchHistory::getDevice() {
    Devices devices(*m_store);
    std::optional<DeviceRecord> record;
    QBENCHMARK {
        record = devices.getDevice(m_someUdid);
    }
    QVERIFY(record);
}

void BenchHistory::openStore() {
    QBENCHMARK {
        Store store;
        store.init(m_dir.path());
        QCOMPARE(store.devices().size(), recordCount);
    }
}

void BenchHistory::loadHistoryNewestFirst() {
    AppContext context;
    context.store = m_store.get();
    HistoryController controller(context);
    QBENCHMARK {
        controller.fecth();
    }
    QCOMPARE(controller.devices()->size(), recordCount);
}

void BenchHistory::buildTableModel() {
    AppContext context;
    context.store = m_store.get();
    HistoryController controller(context);
    controller.fecth();
    // What the table does when the screen opens: the model, then every role of the rows in
    // sight (the date column formats through ICU here).
    const QList<int> roles = {Qt::DisplayRole, Qt::CheckStateRole, Qt::BackgroundRole,
                              Qt::AccessibleTextRole};
    qsizetype characters = 0;
    QBENCHMARK {
        HistoryTableModel model(controller);
        characters = 0;
        for (int row = 0; row < visibleRows; ++row) {
            for (int column = 0; column < model.columnCount(); ++column) {
                const QModelIndex index = model.index(row, column);
                for (int role : roles)
                    characters += model.data(index, role).toString().size();
            }
        }
        QCOMPARE(model.rowCount(), recordCount);
    }
    QVERIFY(characters > 0);
}

void BenchHistory::selectAllRows() {
    AppContext context;
    context.store = m_store.get();
    HistoryController controller(context);
    controller.fecth();
    const QString last = controller.devices()->last().udid;
    QBENCHMARK {
        controller.unselectedAllDevice();
        controller.selectedAllDevice();
    }
    QCOMPARE(controller.selected().size(), recordCount);
    QVERIFY(controller.isDeviceSelected(last));
}

QTEST_GUILESS_MAIN(BenchHistory)
#include "bench_history.moc"
