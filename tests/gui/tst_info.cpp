// The Device Details page: what it shows for a monitor's reply, copying a value, and the page
// event it reports.

#include "appfixture.h"
#include "base/messages.h"
#include "net/analytics.h"
#include "pages/info/devicedetailspage.h"
#include "widgets/labeledfield.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

using Pairs = QList<QPair<QString, QString>>;

// The page for a monitor that replied `values`, in a window of its own.
struct ShownPage {
    // Timing is set on the context before the page is built, because the page receives the context
    // at construction. The page is sized to the window and shown so that positions and visibility
    // can be checked.
    explicit ShownPage(const Json &values) {
        context.timing = testTiming();
        window.resize(800, 900);
        page = new DeviceDetailsPage(context, Device::fromJson(values), &window);
        page->resize(window.size());
        window.show();
    }

    // Label and value of every field, top to bottom.
    Pairs fields() const {
        // Fields come in findChildren order, and each input is taken to be a QLineEdit. The fields
        // test checks separately, by geometry, that this order runs down the page.
        Pairs result;
        for (auto *field : page->findChildren<LabeledField *>())
            result.append({field->labelText(), qobject_cast<QLineEdit *>(field->input())->text()});
        return result;
    }

    // Returns the first field whose label matches exactly, or null when none does. A translated
    // label must therefore be looked up in the current language.
    LabeledField *field(const QString &label) const {
        for (auto *field : page->findChildren<LabeledField *>())
            if (field->labelText() == label)
                return field;
        return nullptr;
    }

    QString notice() const {
        auto *snackbar = window.findChild<Snackbar *>();
        // Empty when no snackbar exists or it is not showing, so an empty result before a click
        // means no notice is up yet.
        return snackbar && snackbar->isShowing() ? snackbar->message() : QString();
    }

    // Declared before the window, so it is destroyed after it: the context still exists when the
    // window and its child page are destroyed.
    AppContext context;
    QWidget window;
    DeviceDetailsPage *page = nullptr;
};

// The reply most rows use: every identity key is present, including dethmac, so all seven fields
// appear.
Json identity() {
    return Json::parse(R"({
        "dudid": "e4b0c1a27f3d4c5a9b1e6d2f", "dsn": "AV41023110427", "dmodel": "av-410p",
        "dfwv": "3.0.15", "dmac": "3c61052a9f1c", "dethmac": "3c61052a9f1f"
    })");
}

// The name as assistive technology reads it; empty when the widget has no accessible interface.
QString accessibleName(QWidget *widget) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Events of the uploads `server` received, in order.
QList<Json> uploadedEvents(const FakeHttpServer &server) {
    QList<Json> events;
    for (const auto &request : server.requests) {
        QByteArray body = request.body;
        // Only bodies of the form "data=<payload>" are analytics uploads; other requests are
        // skipped.
        if (!body.startsWith("data="))
            continue;
        // The payload after the five-character "data=" prefix is percent-decoded, then
        // base64-decoded into JSON text.
        const QByteArray json =
            QByteArray::fromBase64(QUrl::fromPercentEncoding(body.mid(5)).toLatin1());
        // Parsed without exceptions: an unreadable payload yields a non-array value and
        // contributes no events.
        const Json batch = Json::parse(json.toStdString(), nullptr, false);
        // Each array element is one event, so a batch of several adds several entries in the order
        // sent.
        if (batch.is_array())
            for (const Json &event : batch)
                events.append(event);
    }
    return events;
}

} // namespace

class TestInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void fields_data();
    void fields();
    void sensorLife_data();
    void sensorLife();
    void lifeText_data();
    void lifeText();
    void copy_data();
    void copy();
    void copyInFrench();
    void reportsPageEventEachBuild();

private:
    FakeHttpServer m_analytics;
};

void TestInfo::initTestCase() {
    applyTheme(*qApp);
    QVERIFY(m_analytics.isListening());
    // Every upload gets status 200 with a body reporting success and no error.
    m_analytics.respond = [](const FakeHttpServer::Request &) {
        return FakeHttpServer::Response{200, R"({"status": 1, "error": null})"};
    };
    ToolConfig config;
    // Analytics is pointed at the fake server with an arbitrary token. With a 50 ms upload
    // interval, queued events go out well within the ten-second waits used later.
    config.setAnalytics(QString::fromLatin1(m_analytics.url("")), QStringLiteral("test-token"));
    Timing timing;
    timing.analyticsUpload = 50ms;
    // init must return an enabled manager; otherwise reportsPageEventEachBuild would wait for
    // uploads that never come.
    QVERIFY(MixpanelManager::init(config, timing)->isEnabled());
}

void TestInfo::init() {
    // Each test starts in English, because copyInFrench switches the language and the expected
    // labels elsewhere are English.
    Messages::instance().setLanguage(QStringLiteral("en_US"));
}

void TestInfo::fields_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<Pairs>("expected");

    // SSID trace: the model "av-410p" is used as replied, then the last six hex digits of dmac
    // "3c61052a9f1c", upper-cased, give "2A9F1C". Only the Model field upper-cases the model; the
    // MACs are upper-cased and split into colon-separated pairs.
    QTest::newRow("all fields, model upper-cased") << QString::fromStdString(identity().dump())
                                                   << Pairs{{"SSID", "Norvessa-av-410p-2A9F1C"},
                                                            {"UDID", "e4b0c1a27f3d4c5a9b1e6d2f"},
                                                            {"Model", "AV-410P"},
                                                            {"Serial Number", "AV41023110427"},
                                                            {"MAC Wi-Fi", "3C:61:05:2A:9F:1C"},
                                                            {"MAC Ethernet", "3C:61:05:2A:9F:1F"},
                                                            {"Firmware", "3.0.15"}};

    // Without dethmac the MAC Ethernet row is left out rather than shown empty. The SSID suffix
    // now comes from "A0B1C2D3E4F5", giving "D3E4F5".
    Json noEthernet = identity();
    noEthernet.erase("dethmac");
    noEthernet["dmodel"] = "CU-720";
    noEthernet["dmac"] = "A0B1C2D3E4F5";
    QTest::newRow("no Ethernet MAC: six fields")
        << QString::fromStdString(noEthernet.dump()) << Pairs{{"SSID", "Norvessa-CU-720-D3E4F5"},
                                                              {"UDID", "e4b0c1a27f3d4c5a9b1e6d2f"},
                                                              {"Model", "CU-720"},
                                                              {"Serial Number", "AV41023110427"},
                                                              {"MAC Wi-Fi", "A0:B1:C2:D3:E4:F5"},
                                                              {"Firmware", "3.0.15"}};

    // A null dethmac counts as absent. A "mac" key wins over dmac, so "00112233aabb" gives the
    // suffix "33AABB". A missing dfwv shows "1.0.0".
    Json nullEthernet = noEthernet;
    nullEthernet["dethmac"] = nullptr;
    nullEthernet.erase("dfwv");
    nullEthernet["mac"] = "00112233aabb";
    QTest::newRow("null Ethernet MAC, no firmware, mac over dmac")
        << QString::fromStdString(nullEthernet.dump())
        << Pairs{{"SSID", "Norvessa-CU-720-33AABB"},
                 {"UDID", "e4b0c1a27f3d4c5a9b1e6d2f"},
                 {"Model", "CU-720"},
                 {"Serial Number", "AV41023110427"},
                 {"MAC Wi-Fi", "00:11:22:33:AA:BB"},
                 {"Firmware", "1.0.0"}};

    // An empty Wi-Fi MAC leaves its field empty, while the SSID falls back to the suffix "000000".
    Json emptyMac = noEthernet;
    emptyMac["dmac"] = "";
    QTest::newRow("empty Wi-Fi MAC") << QString::fromStdString(emptyMac.dump())
                                     << Pairs{{"SSID", "Norvessa-CU-720-000000"},
                                              {"UDID", "e4b0c1a27f3d4c5a9b1e6d2f"},
                                              {"Model", "CU-720"},
                                              {"Serial Number", "AV41023110427"},
                                              {"MAC Wi-Fi", ""},
                                              {"Firmware", "3.0.15"}};
}

void TestInfo::fields() {
    QFETCH(QString, reply);
    QFETCH(Pairs, expected);

    // The row's JSON text is parsed back and turned into a Device before the page is built.
    ShownPage shown(Json::parse(reply.toStdString()));
    auto *heading = shown.page->findChild<QLabel *>(QStringLiteral("detailsHeading"));
    QVERIFY(heading && heading->isVisible());
    QCOMPARE(heading->text(), QStringLiteral("Device Details"));
    QCOMPARE(shown.fields(), expected);

    // Starts from the heading's bottom edge in page coordinates. The first field must begin below
    // the heading, and each later field below the one before it.
    int previousBottom = heading->mapTo(shown.page, QPoint(0, heading->height())).y();
    for (auto *field : shown.page->findChildren<LabeledField *>()) {
        auto *value = qobject_cast<QLineEdit *>(field->input());
        // Read-only, found by its label, in order down the page.
        QVERIFY(value->isReadOnly());
        // The label is the line edit's buddy and also its accessible name, so a screen reader user
        // finds each value by its label.
        QCOMPARE(field->label()->buddy(), value);
        QCOMPARE(accessibleName(value), field->labelText());
        const int top = field->mapTo(shown.page, QPoint(0, 0)).y();
        QVERIFY(top >= previousBottom);
        previousBottom = top + field->height();
        // The copy button sits inside the field, at its right end.
        auto *copy = value->findChild<QToolButton *>(QStringLiteral("copyButton"));
        QVERIFY(copy && copy->isVisible());
        // The whole button rectangle lies inside the line edit, and its left edge is past the
        // middle, which places it at the right end.
        QVERIFY(value->rect().contains(QRect(copy->pos(), copy->size())));
        QVERIFY(copy->x() > value->width() / 2);
        QCOMPARE(copy->toolTip(), QStringLiteral("Copy ") + field->labelText());
        QCOMPARE(accessibleName(copy), QStringLiteral("Copy ") + field->labelText());
    }
}

void TestInfo::sensorLife_data() {
    QTest::addColumn<QString>("slife"); // "" for absent
    // Per row: type, shown text, bar value out of 1000.
    QTest::addColumn<QList<QStringList>>("rows");

    // The shown type upper-cases the reply's type and puts a hyphen between letters and digits.
    // The bar holds life times ten on a 1000-step scale, while the text truncates: 87.9 gives
    // "87%" and 879.
    QTest::newRow("two modules in list order")
        << R"([{"type": "pms5003", "life": 87.9}, {"type": "sgp40", "life": 93.2}])"
        << QList<QStringList>{{"PMS-5003", "87%", "879"}, {"SGP-40", "93%", "932"}};
    // 0.5 reads "0%" but still fills 5 of the 1000 steps, so a nearly spent module does not show
    // an empty bar.
    QTest::newRow("full and nearly empty")
        << R"([{"type": "co2", "life": 100}, {"type": "tvoc", "life": 0.5}])"
        << QList<QStringList>{{"CO-2", "100%", "1000"}, {"TVOC", "0%", "5"}};
    // The text keeps out-of-range values while the bar clamps them: 140.2 gives "140%" at 1000,
    // and -3.7 gives "-3%" at 0.
    QTest::newRow("out of range stays on the bar")
        << R"([{"type": "a", "life": 140.2}, {"type": "b", "life": -3.7}])"
        << QList<QStringList>{{"A", "140%", "1000"}, {"B", "-3%", "0"}};
    // Null entries and entries lacking a type or a life are dropped; only the sgp40 entry remains.
    QTest::newRow("unreadable entries left out")
        << R"([null, {"type": "pm25"}, {"type": "sgp40", "life": 42}, {"life": 3}])"
        << QList<QStringList>{{"SGP-40", "42%", "420"}};
    QTest::newRow("empty list") << "[]" << QList<QStringList>{};
    QTest::newRow("absent") << "" << QList<QStringList>{};
    QTest::newRow("null") << "null" << QList<QStringList>{};
    // A numeric type also makes an entry unreadable. With nothing left, the section is not built
    // at all.
    QTest::newRow("only unreadable entries")
        << R"([null, 7, {"type": 1, "life": 2}])" << QList<QStringList>{};
    QTest::newRow("not a list") << R"({"type": "x", "life": 1})" << QList<QStringList>{};
}

void TestInfo::sensorLife() {
    QFETCH(QString, slife);
    QFETCH(QList<QStringList>, rows);

    Json reply = identity();
    // An empty slife means the reply has no "slife" key, unlike the "null" row, where the key
    // holds JSON null.
    if (!slife.isEmpty())
        reply["slife"] = Json::parse(slife.toStdString());
    ShownPage shown(reply);

    auto *heading = shown.page->findChild<QLabel *>(QStringLiteral("sensorLifeHeading"));
    // The heading exists only when at least one row is shown; with no rows the section is absent,
    // not merely hidden.
    QCOMPARE(heading != nullptr, !rows.isEmpty());
    const auto types = shown.page->findChildren<QLabel *>(QStringLiteral("sensorLifeType"));
    const auto bars = shown.page->findChildren<QProgressBar *>(QStringLiteral("sensorLifeBar"));
    const auto values = shown.page->findChildren<QLabel *>(QStringLiteral("sensorLifeValue"));
    QCOMPARE(types.size(), rows.size());
    QCOMPARE(bars.size(), rows.size());
    QCOMPARE(values.size(), rows.size());
    // With no rows the heading is null, so the layout checks below cannot run.
    if (rows.isEmpty())
        return;
    QCOMPARE(heading->text(), QStringLiteral("Sensor Life"));
    QVERIFY(heading->isVisible());
    // Below the last field.
    auto *firmware = shown.field(QStringLiteral("Firmware"));
    QVERIFY(heading->mapTo(shown.page, QPoint(0, 0)).y() >
            firmware->mapTo(shown.page, QPoint(0, firmware->height())).y());

    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(types[i]->text(), rows[i][0]);
        QCOMPARE(values[i]->text(), rows[i][1]);
        // Compared relative to the minimum, so the check holds whatever minimum the bar uses, as
        // long as it spans 1000 steps.
        QCOMPARE(bars[i]->value() - bars[i]->minimum(), rows[i][2].toInt());
        QCOMPARE(bars[i]->maximum() - bars[i]->minimum(), 1000);
        QVERIFY(bars[i]->isVisible());
        // One line per module: type, bar, value from left to right, rows top to bottom.
        const int y = bars[i]->mapTo(shown.page, QPoint(0, bars[i]->height() / 2)).y();
        // Type and bar centres within 2 pixels of each other count as one line.
        QVERIFY(qAbs(types[i]->mapTo(shown.page, QPoint(0, types[i]->height() / 2)).y() - y) <= 2);
        QVERIFY(types[i]->mapTo(shown.page, QPoint(types[i]->width(), 0)).x() <=
                bars[i]->mapTo(shown.page, QPoint(0, 0)).x());
        QVERIFY(bars[i]->mapTo(shown.page, QPoint(bars[i]->width(), 0)).x() <=
                values[i]->mapTo(shown.page, QPoint(0, 0)).x());
        // Rows follow list order: each bar sits lower than the one before it.
        if (i > 0)
            QVERIFY(bars[i]->y() > bars[i - 1]->y());
    }
}

void TestInfo::lifeText_data() {
    QTest::addColumn<double>("life");
    QTest::addColumn<QString>("text");

    QTest::newRow("fraction cut off") << 87.9 << "87%";
    QTest::newRow("whole") << 100.0 << "100%";
    QTest::newRow("below one") << 0.5 << "0%";
    // Truncating -0.4 gives zero, which must print as "0%" without a minus sign.
    QTest::newRow("small negative is not -0") << -0.4 << "0%";
    QTest::newRow("negative toward zero") << -3.7 << "-3%";
    // Large values print in full digits, not in exponent notation.
    QTest::newRow("large") << 1e12 << "1000000000000%";
}

void TestInfo::lifeText() {
    QFETCH(double, life);
    QFETCH(QString, text);
    // lifeText is static, so the conversion is checked without building a page.
    QCOMPARE(DeviceDetailsPage::lifeText(life), text);
}

void TestInfo::copy_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("value");

    QTest::newRow("SSID") << "SSID"
                          << "Norvessa-av-410p-2A9F1C";
    QTest::newRow("UDID") << "UDID"
                          << "e4b0c1a27f3d4c5a9b1e6d2f";
    // Each row expects the value as shown on the page, so the model comes back upper-cased and the
    // MACs with colons.
    QTest::newRow("model as shown") << "Model"
                                    << "AV-410P";
    QTest::newRow("serial") << "Serial Number"
                            << "AV41023110427";
    QTest::newRow("Wi-Fi MAC") << "MAC Wi-Fi"
                               << "3C:61:05:2A:9F:1C";
    QTest::newRow("Ethernet MAC") << "MAC Ethernet"
                                  << "3C:61:05:2A:9F:1F";
    QTest::newRow("firmware") << "Firmware"
                              << "3.0.15";
}

void TestInfo::copy() {
    QFETCH(QString, label);
    QFETCH(QString, value);

    ShownPage shown(identity());
    // The clipboard first holds other text, so the expected value can only come from the copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    LabeledField *field = shown.field(label);
    QVERIFY(field);
    // No notice may be up before the click, so the one read afterwards comes from this copy.
    QVERIFY(shown.notice().isEmpty());
    QTest::mouseClick(field->input()->findChild<QToolButton *>(QStringLiteral("copyButton")),
                      Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), value);
    // The notice quotes the field's label, not its value.
    QCOMPARE(shown.notice(),
             QLatin1Char('"') + label + QStringLiteral("\" copied to the clipboard."));
}

void TestInfo::copyInFrench() {
    // The language is set before the page is built. Labels, tooltip and notice come out in French,
    // while the copied serial number stays as replied.
    Messages::instance().setLanguage(QStringLiteral("fr_FR"));
    ShownPage shown(identity());
    LabeledField *field = shown.field(QStringLiteral("Numéro de série"));
    QVERIFY(field);
    auto *copy = field->input()->findChild<QToolButton *>(QStringLiteral("copyButton"));
    QCOMPARE(copy->toolTip(), QStringLiteral("Copier Numéro de série"));
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("AV41023110427"));
    const QString notice = shown.notice();
    QVERIFY2(notice.contains(QStringLiteral("Numéro de série")), qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral("copié dans le presse-papiers")), qPrintable(notice));
}

void TestInfo::reportsPageEventEachBuild() {
    // Whatever earlier pages reported has gone out first.
    QTRY_COMPARE_WITH_TIMEOUT(MixpanelManager::instance()->queued(), std::size_t(0), 10000);
    // The wait above lets events queued by earlier tests go out; clearing their requests here
    // means only events from the pages built below are counted.
    m_analytics.requests.clear();

    // Each page build must add exactly one uploaded event: one after the first build, two after
    // the second.
    for (int built = 1; built <= 2; ++built) {
        ShownPage shown(identity());
        QTRY_COMPARE_WITH_TIMEOUT(uploadedEvents(m_analytics).size(), built, 10000);
    }
    // Every counted event is a page event named "info".
    for (const Json &event : uploadedEvents(m_analytics)) {
        QCOMPARE(event.value("event", ""), std::string("page"));
        QCOMPARE(event["properties"].value("name", ""), std::string("info"));
    }
}

QTEST_MAIN(TestInfo)
#include "tst_info.moc"
