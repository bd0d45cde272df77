/*
 * Tests the Messages singleton against the per-language data files it loads. Each file is read on
 * its own, entry by entry, to check its shape and that the loaded table matches it. Fixed figures
 * pin how many inherited keys French and Chinese lack, and data rows check lookup fallback,
 * parsing of a stored language, the language list and @name substitution. Messages::instance()
 * holds one current language for every test, so init sets en_US before each test function and data
 * row, and slots that call setLanguage rely on that reset rather than undoing their change. Keys
 * under /tool/ are kept out of the inherited figures and checked separately.
 */
#include "base/messages.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

using Entries = QList<QPair<QString, QString>>;

// Reads a data file as written, entry by entry: a JSON object reader would merge a key that is
// written twice, so the entries are collected from the parser's events instead.
class FlatObjectReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // Key and text pairs in file order, with any key written twice kept twice.
    Entries entries;
    // Set by fail(); stays empty while the file reads as one flat object of strings.
    QString error;

    // Any value other than a string stops the parse: a handler returning false makes sax_parse
    // stop and return false.
    bool null() override { return fail("null value"); }
    bool boolean(bool) override { return fail("boolean value"); }
    bool number_integer(number_integer_t) override { return fail("number value"); }
    bool number_unsigned(number_unsigned_t) override { return fail("number value"); }
    bool number_float(number_float_t, const string_t &) override { return fail("number value"); }
    bool binary(binary_t &) override { return fail("binary value"); }
    bool start_array(std::size_t) override { return fail("array"); }
    bool end_array() override { return fail("array"); }
    // Depth 1 is the top object; a second start means a nested object, which is refused.
    bool start_object(std::size_t) override {
        if (++m_depth > 1)
            return fail("nested object");
        return true;
    }
    // Only ever reached for the top object, since nested objects are refused as they start.
    bool end_object() override {
        --m_depth;
        return true;
    }
    // Holds the latest name. Arrays and nested objects are refused, so the next string is always
    // this name's value.
    bool key(string_t &key) override {
        m_key = QString::fromStdString(key);
        return true;
    }
    // A string at depth 0 is a bare top-level text, not an entry.
    bool string(string_t &value) override {
        if (m_depth != 1)
            return fail("text outside the object");
        entries.append({m_key, QString::fromStdString(value)});
        return true;
    }
    // Records the parser's byte position and its message; the unnamed argument is the last token
    // read.
    bool parse_error(std::size_t position, const std::string &,
                     const nlohmann::detail::exception &ex) override {
        return fail(QStringLiteral("parse error at %1: %2").arg(position).arg(ex.what()));
    }

private:
    // Keeps the message and returns false, so each handler can refuse and stop the parse in one
    // statement.
    bool fail(const QString &message) {
        error = message;
        return false;
    }

    // Object nesting: 0 outside the top object, 1 inside it.
    int m_depth = 0;
    QString m_key;
};

// On failure, *error holds a reason, and the returned entries are those read before the parse
// stopped.
Entries readEntries(const QString &language, QString *error) {
    QFile file(Messages::dataFile(language));
    // A file that cannot be opened gives no entries and a message naming the file.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + file.fileName();
        return {};
    }
    // The whole file is parsed from its bytes, which nlohmann reads as UTF-8.
    const QByteArray data = file.readAll();
    FlatObjectReader reader;
    // A false return with no handler message still counts as a failure, so *error is set whenever
    // the parse stops early.
    if (!nlohmann::json::sax_parse(data.begin(), data.end(), &reader) && reader.error.isEmpty())
        reader.error = QStringLiteral("not a JSON object");
    *error = reader.error;
    return reader.entries;
}

// Collects each @name, where a name is one or more letters, digits or underscores. A set, so
// "@a-@a" gives {"@a"}, order is lost, and a lone @ is not a match.
QSet<QString> placeholders(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("@[A-Za-z0-9_]+"));
    QSet<QString> found;
    for (const auto &match : pattern.globalMatch(text))
        found.insert(match.captured());
    return found;
}

// Keys the tool adds itself start with this; the figures for the inherited tables leave them out.
const QString kToolPrefix = QStringLiteral("/tool/");
const QString kCopied = QStringLiteral("/lib/pages/info/copied_to_cilpboard");
// kUpgrade takes @target and @current. kUpgradeEnglish is its English text, also what Chinese
// falls back to, since Chinese lacks the key.
const QString kUpgrade = QStringLiteral("/common/warning/not_supported_please_upgrade");
const QString kUpgradeEnglish = QStringLiteral(
    "This feature is available on firmware version @target or later. This device has @current.");

} // namespace

class TestMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanupTestCase();

    void dataFileReadsWhole_data();
    void dataFileReadsWhole();
    void coverageFigures();
    void toolTextsInEveryLanguage();
    void keyCoverage_data();
    void keyCoverage();
    void tellingRows_data();
    void tellingRows();
    void supportSentenceKeepsMarkup();
    void lookUpFallsBack_data();
    void lookUpFallsBack();
    void storedLanguage_data();
    void storedLanguage();
    void languageList();
    void parameters_data();
    void parameters();
    void substitutionOrder_data();
    void substitutionOrder();
    void placeholdersComeFromEnglish();
};

void TestMessages::init() {
    Messages::instance().setLanguage(QStringLiteral("en_US"));
}

// Leaves the singleton in English for whatever runs after this class.
void TestMessages::cleanupTestCase() {
    Messages::instance().setLanguage(QStringLiteral("en_US"));
}

void TestMessages::dataFileReadsWhole_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("size");
    // 196 − 140 = 56 and 196 − 149 = 47 are the French and Chinese gaps that coverageFigures also
    // checks.
    QTest::newRow("English") << QStringLiteral("en_US") << 196;
    QTest::newRow("French") << QStringLiteral("fr_FR") << 140;
    QTest::newRow("Chinese") << QStringLiteral("zh_Hans") << 149;
}

// Each file is a flat object of texts, every key written once, in table order, every key
// spelt as a path; and the loaded table holds exactly what the file says.
void TestMessages::dataFileReadsWhole() {
    QFETCH(QString, language);
    QFETCH(int, size);

    QString error;
    // The file is read apart from Messages, so a key written twice is caught here even though a
    // loaded table would keep only one of them.
    const Entries entries = readEntries(language, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // `size` counts the inherited texts; the tool's own ("/tool/...") come on top.
    const auto own = std::count_if(entries.begin(), entries.end(), [](const auto &entry) {
        return entry.first.startsWith(kToolPrefix);
    });
    QCOMPARE(entries.size() - own, size);

    // A key is one or more /segment parts of lowercase letters, digits, underscores or hyphens,
    // such as /common/firmware-upgrade; capitals, spaces or a trailing slash fail.
    static const QRegularExpression keyPattern(QStringLiteral("^(/[a-z0-9_-]+)+$"));
    QSet<QString> seen;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &key = entries.at(i).first;
        QVERIFY2(!seen.contains(key), qPrintable(QStringLiteral("written twice: ") + key));
        seen.insert(key);
        QVERIFY2(keyPattern.match(key).hasMatch(), qPrintable(QStringLiteral("bad key: ") + key));
        QVERIFY2(!entries.at(i).second.isEmpty(), qPrintable(QStringLiteral("empty: ") + key));
        // Each key must compare greater than the one before, so the file runs in strictly
        // ascending key order.
        if (i > 0)
            QVERIFY2(entries.at(i - 1).first < key, qPrintable(QStringLiteral("order: ") + key));
    }

    // Every file text is non-empty, so value() returning it shows the key was loaded; equal sizes
    // then leave no loaded key that the file lacks.
    const Messages::Table loaded = Messages::instance().keys().value(language);
    QCOMPARE(loaded.size(), entries.size());
    for (const auto &[key, text] : entries)
        QCOMPARE(loaded.value(key), text);
}

void TestMessages::coverageFigures() {
    const auto &keys = Messages::instance().keys();
    // Exactly three languages are loaded.
    QCOMPARE(keys.size(), 3);
    // The figures are those of the inherited tables; the texts the tool adds beyond them, under
    // "/tool/", come in every language (toolTextsInEveryLanguage).
    const auto inherited = [&](const QString &language) {
        // A copy of one language's table with its /tool/ entries removed; the loaded table is left
        // untouched.
        Messages::Table table = keys.value(language);
        table.removeIf([](const auto &entry) { return entry.key().startsWith(kToolPrefix); });
        return table;
    };
    const Messages::Table english = inherited(QStringLiteral("en_US"));
    const Messages::Table french = inherited(QStringLiteral("fr_FR"));
    const Messages::Table chinese = inherited(QStringLiteral("zh_Hans"));

    // Neither translation may hold a key that English lacks, so English is the full key set and
    // the counts below split it.
    for (const QString &key : french.keys())
        QVERIFY2(english.contains(key), qPrintable(QStringLiteral("French only: ") + key));
    for (const QString &key : chinese.keys())
        QVERIFY2(english.contains(key), qPrintable(QStringLiteral("Chinese only: ") + key));

    int englishOnly = 0;
    int noFrenchOnly = 0;
    int noChineseOnly = 0;
    // Each English key falls into one bucket: in both translations, in neither (englishOnly), only
    // in Chinese (noFrenchOnly), or only in French (noChineseOnly).
    for (const QString &key : english.keys()) {
        const bool fr = french.contains(key);
        const bool zh = chinese.contains(key);
        englishOnly += !fr && !zh;
        noFrenchOnly += !fr && zh;
        noChineseOnly += fr && !zh;
    }
    // The gaps add up: French lacks 42 + 14 = 56 keys and Chinese 42 + 5 = 47, leaving 140 and
    // 149, the sizes dataFileReadsWhole_data expects.
    QCOMPARE(english.size(), 196);
    QCOMPARE(english.size() - french.size(), 56);
    QCOMPARE(english.size() - chinese.size(), 47);
    QCOMPARE(englishOnly, 42);
    QCOMPARE(noFrenchOnly, 14);
    QCOMPARE(noChineseOnly, 5);
}

void TestMessages::toolTextsInEveryLanguage() {
    const auto &keys = Messages::instance().keys();
    int count = 0;
    // Every /tool/ key in English needs French and Chinese texts that are non-empty, differ from
    // the English, and use the same set of @names.
    for (const QString &key : keys.value(QStringLiteral("en_US")).keys()) {
        if (!key.startsWith(kToolPrefix))
            continue;
        ++count;
        for (const QString &language : {QStringLiteral("fr_FR"), QStringLiteral("zh_Hans")}) {
            const QString text = keys.value(language).value(key);
            QVERIFY2(!text.isEmpty(), qPrintable(language + QStringLiteral(" lacks ") + key));
            const QString english = keys.value(QStringLiteral("en_US")).value(key);
            // A translation equal to the English counts as not translated.
            QVERIFY2(text != english,
                     qPrintable(language + QStringLiteral(" keeps the English of ") + key));
            QVERIFY2(placeholders(text) == placeholders(english),
                     qPrintable(language + QStringLiteral(" placeholders of ") + key));
        }
    }
    // The connection screen's device key and its failures at least.
    QVERIFY(count >= 13);
}

void TestMessages::keyCoverage_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("french");
    QTest::addColumn<bool>("chinese");
    // Every key must exist in English; the two columns say whether French and Chinese have it, and
    // the rows cover all four combinations.
    QTest::newRow("logger title") << QStringLiteral("/common/logs") << false << false;
    QTest::newRow("hyphenated") << QStringLiteral("/common/firmware-upgrade") << false << false;
    QTest::newRow("datalink option")
        << QStringLiteral("/lib/pages/setup/modbus_form/bacnet/active_datalink/option/bacnet-mstp")
        << false << false;
    QTest::newRow("upgrade notice") << kUpgrade << true << false;
    QTest::newRow("IPv6 box") << QStringLiteral("/lib/pages/setup/system_form/ipv6_force/label")
                              << true << false;
    QTest::newRow("proxy title") << QStringLiteral("/lib/pages/setup/proxy_form/title") << false
                                 << true;
    QTest::newRow("clipboard spelling") << kCopied << true << true;
    QTest::newRow("disconnect") << QStringLiteral("/views/home/succes/modal/confirm_disconnect")
                                << true << true;
    QTest::newRow("continue") << QStringLiteral("/views/home/succes/modal/continue_configuration")
                              << true << true;
}

void TestMessages::keyCoverage() {
    QFETCH(QString, key);
    QFETCH(bool, french);
    QFETCH(bool, chinese);
    const auto &keys = Messages::instance().keys();
    QVERIFY(keys.value(QStringLiteral("en_US")).contains(key));
    QCOMPARE(keys.value(QStringLiteral("fr_FR")).contains(key), french);
    QCOMPARE(keys.value(QStringLiteral("zh_Hans")).contains(key), chinese);
}

void TestMessages::tellingRows_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("french");
    QTest::addColumn<QString>("chinese"); // null: the table lacks it

    const QString name = QStringLiteral("Norvessa Enterprise Configuration");
    QTest::newRow("app name") << QStringLiteral("/common/app_name") << name << name << name;
    QTest::newRow("copied") << kCopied << QStringLiteral("\"@label\" copied to the clipboard.")
                            << QStringLiteral("“@label\" copié dans le presse-papiers.")
                            << QStringLiteral("已复制“@label”到剪贴板");
    // Chinese lacks the upgrade notice, so its column is a null QString.
    QTest::newRow("upgrade")
        << kUpgrade << kUpgradeEnglish
        << QStringLiteral("Cette fonctionnalité est disponible sur la version du firmware @target "
                          "ou ultérieure. Cet appareil a @current.")
        << QString();
    QTest::newRow("diagnostics") << QStringLiteral("/common/diagnostics")
                                 << QStringLiteral("Diagnostics") << QStringLiteral("Diagnostique")
                                 << QStringLiteral("网络诊断");
    QTest::newRow("developer mode")
        << QStringLiteral("/lib/pages/settings/developer_mode_activated")
        << QStringLiteral("Developer mode activated.") << QStringLiteral("Mode développeur activé.")
        << QStringLiteral("开发人员模式已激活。");
}

// The rows are checked as stored and as shown in each language.
void TestMessages::tellingRows() {
    QFETCH(QString, key);
    QFETCH(QString, english);
    QFETCH(QString, french);
    QFETCH(QString, chinese);

    Messages &messages = Messages::instance();
    const auto &keys = messages.keys();
    QCOMPARE(keys.value(QStringLiteral("en_US")).value(key), english);
    QCOMPARE(keys.value(QStringLiteral("fr_FR")).value(key), french);
    // A null chinese column means the key is absent; the value() check that follows then compares
    // against that null string.
    QCOMPARE(keys.value(QStringLiteral("zh_Hans")).contains(key), !chinese.isNull());
    QCOMPARE(keys.value(QStringLiteral("zh_Hans")).value(key), chinese);

    // init chose English, so the first text() gives the English row; after switching, a Chinese
    // key that is absent shows the English text.
    QCOMPARE(messages.text(key), english);
    messages.setLanguage(QStringLiteral("fr_FR"));
    QCOMPARE(messages.text(key), french);
    messages.setLanguage(QStringLiteral("zh_Hans"));
    QCOMPARE(messages.text(key), chinese.isNull() ? english : chinese);
}

void TestMessages::supportSentenceKeepsMarkup() {
    const QString key = QStringLiteral("/views/home_components/loader/is_loading/please_check");
    static const QRegularExpression span(QStringLiteral("<span>[^<]+</span>"));
    for (const QString &language : Messages::languages()) {
        const QString text = Messages::instance().keys().value(language).value(key);
        QVERIFY2(span.match(text).hasMatch(), qPrintable(language));
    }
}

void TestMessages::lookUpFallsBack_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // Rows expect the current language's table first, then English, then the key itself; an empty
    // key gives an empty text.
    const QString cancel = QStringLiteral("/common/cancel");
    const QString unknown = QStringLiteral("/common/no_such_key");
    QTest::newRow("English") << QStringLiteral("en_US") << cancel << QStringLiteral("Cancel");
    QTest::newRow("French") << QStringLiteral("fr_FR") << cancel << QStringLiteral("Annuler");
    QTest::newRow("Chinese") << QStringLiteral("zh_Hans") << cancel << QStringLiteral("取消");
    QTest::newRow("French lacks it")
        << QStringLiteral("fr_FR") << QStringLiteral("/common/logs") << QStringLiteral("Logger");
    QTest::newRow("Chinese lacks it") << QStringLiteral("zh_Hans") << kUpgrade << kUpgradeEnglish;
    QTest::newRow("unknown key, English") << QStringLiteral("en_US") << unknown << unknown;
    QTest::newRow("unknown key, French") << QStringLiteral("fr_FR") << unknown << unknown;
    QTest::newRow("unknown key, Chinese") << QStringLiteral("zh_Hans") << unknown << unknown;
    QTest::newRow("empty key") << QStringLiteral("fr_FR") << QString() << QString();
    // fr_CA and zh_Hant have no tables of their own yet are expected to resolve through their
    // language code; de_DE, whose language has no table, gets English.
    QTest::newRow("same language, other country")
        << QStringLiteral("fr_CA") << cancel << QStringLiteral("Annuler");
    QTest::newRow("same language, other script")
        << QStringLiteral("zh_Hant") << cancel << QStringLiteral("取消");
    QTest::newRow("other country, English fallback")
        << QStringLiteral("fr_CA") << QStringLiteral("/common/stop") << QStringLiteral("Stop");
    QTest::newRow("language without a table")
        << QStringLiteral("de_DE") << cancel << QStringLiteral("Cancel");
}

void TestMessages::lookUpFallsBack() {
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    Messages::instance().setLanguage(language);
    QCOMPARE(Messages::instance().text(key), expected);
    // msg() must give the same text as the singleton's text().
    QCOMPARE(msg(key), expected);
}

void TestMessages::storedLanguage_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("languageCode");
    QTest::addColumn<QString>("countryCode");

    QTest::newRow("English") << QStringLiteral("en_US") << QStringLiteral("en")
                             << QStringLiteral("US");
    QTest::newRow("French") << QStringLiteral("fr_FR") << QStringLiteral("fr")
                            << QStringLiteral("FR");
    // The part after the first underscore is taken as the country code even when it names a
    // script, and any third part is dropped.
    QTest::newRow("Chinese script")
        << QStringLiteral("zh_Hans") << QStringLiteral("zh") << QStringLiteral("Hans");
    QTest::newRow("extra part") << QStringLiteral("zh_Hans_CN") << QStringLiteral("zh")
                                << QStringLiteral("Hans");
    // Empty, single-part or half-empty values reset to en_US instead of keeping the language set
    // before them.
    QTest::newRow("nothing stored") << QString() << QStringLiteral("en") << QStringLiteral("US");
    QTest::newRow("no underscore")
        << QStringLiteral("fr") << QStringLiteral("en") << QStringLiteral("US");
    QTest::newRow("no language code")
        << QStringLiteral("_FR") << QStringLiteral("en") << QStringLiteral("US");
    QTest::newRow("no country code")
        << QStringLiteral("fr_") << QStringLiteral("en") << QStringLiteral("US");
}

void TestMessages::storedLanguage() {
    QFETCH(QString, stored);
    QFETCH(QString, languageCode);
    QFETCH(QString, countryCode);
    Messages &messages = Messages::instance();
    // Setting fr_FR first makes the rejected rows prove a reset to English, not a language kept
    // from before.
    messages.setLanguage(QStringLiteral("fr_FR"));
    messages.setLanguage(stored);
    QCOMPARE(messages.languageCode(), languageCode);
    QCOMPARE(messages.countryCode(), countryCode);
    // language() joins the two codes with an underscore, so a stored "zh_Hans_CN" comes back as
    // "zh_Hans".
    QCOMPARE(messages.language(), languageCode + QLatin1Char('_') + countryCode);
}

void TestMessages::languageList() {
    // languages() lists en_US, fr_FR, zh_Hans in that order, and a language with no label gives an
    // empty string.
    const QStringList expected{QStringLiteral("en_US"), QStringLiteral("fr_FR"),
                               QStringLiteral("zh_Hans")};
    QCOMPARE(Messages::languages(), expected);
    QCOMPARE(Messages::fallbackLanguage(), QStringLiteral("en_US"));
    QCOMPARE(Messages::languageLabel(QStringLiteral("en_US")), QStringLiteral("English"));
    QCOMPARE(Messages::languageLabel(QStringLiteral("fr_FR")), QStringLiteral("Français"));
    QCOMPARE(Messages::languageLabel(QStringLiteral("zh_Hans")), QStringLiteral("简体中文"));
    QVERIFY(Messages::languageLabel(QStringLiteral("de_DE")).isEmpty());
}

void TestMessages::parameters_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Messages::Params>("params");
    QTest::addColumn<QString>("expected");

    // Builds one name and value pair; names are written without their @.
    const auto p = [](const char *name, const QString &value) {
        return QPair<QString, QString>(QString::fromLatin1(name), value);
    };
    const QString udid = QStringLiteral("UDID");
    QTest::newRow("copied, English")
        << QStringLiteral("en_US") << kCopied << Messages::Params{p("label", udid)}
        << QStringLiteral("\"UDID\" copied to the clipboard.");
    QTest::newRow("copied, French")
        << QStringLiteral("fr_FR") << kCopied << Messages::Params{p("label", udid)}
        << QStringLiteral("“UDID\" copié dans le presse-papiers.");
    QTest::newRow("copied, Chinese")
        << QStringLiteral("zh_Hans") << kCopied << Messages::Params{p("label", udid)}
        << QStringLiteral("已复制“UDID”到剪贴板");
    // The value goes in as written: the @label inside it is not replaced again, and \1, $1 and %1
    // are not treated as back-references or arguments.
    QTest::newRow("label holding @")
        << QStringLiteral("en_US") << kCopied << Messages::Params{p("label", "a@label\\1$1%1")}
        << QStringLiteral("\"a@label\\1$1%1\" copied to the clipboard.");

    const Messages::Params versions{p("current", "1.0.30"), p("target", "2.1.4")};
    const QString upgraded = QStringLiteral("This feature is available on firmware version 2.1.4 "
                                            "or later. This device has 1.0.30.");
    QTest::newRow("upgrade, English")
        << QStringLiteral("en_US") << kUpgrade << versions << upgraded;
    QTest::newRow("upgrade, Chinese falls back")
        << QStringLiteral("zh_Hans") << kUpgrade << versions << upgraded;
    QTest::newRow("upgrade, French")
        << QStringLiteral("fr_FR") << kUpgrade << versions
        << QStringLiteral("Cette fonctionnalité est disponible sur la version du firmware 2.1.4 "
                          "ou ultérieure. Cet appareil a 1.0.30.");
    // An empty target still replaces @target, leaving two spaces before "or".
    QTest::newRow("no target for the model")
        << QStringLiteral("en_US") << kUpgrade
        << Messages::Params{p("current", "1.0.30"), p("target", QString())}
        << QStringLiteral("This feature is available on firmware version  or later. This device "
                          "has 1.0.30.");
    // current is replaced first with the text "@target"; replacing target afterwards changes only
    // the placeholder that was there before, so inserted values must not be scanned again.
    QTest::newRow("value naming a later parameter")
        << QStringLiteral("en_US") << kUpgrade
        << Messages::Params{p("current", "@target"), p("target", "2.1.4")}
        << QStringLiteral("This feature is available on firmware version 2.1.4 or later. This "
                          "device has @target.");
    QTest::newRow("no parameters")
        << QStringLiteral("en_US") << kUpgrade << Messages::Params{} << kUpgradeEnglish;
    // A parameter whose name is not in the text changes nothing.
    QTest::newRow("unused parameter") << QStringLiteral("en_US") << kUpgrade
                                      << Messages::Params{p("version", "9")} << kUpgradeEnglish;
    // An unknown key is shown as itself, and the parameters still apply to it: /x/@label becomes
    // /x/y.
    QTest::newRow("parameters on an unknown key")
        << QStringLiteral("en_US") << QStringLiteral("/x/@label")
        << Messages::Params{p("label", "y")} << QStringLiteral("/x/y");
}

void TestMessages::parameters() {
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(Messages::Params, params);
    QFETCH(QString, expected);
    Messages::instance().setLanguage(language);
    QCOMPARE(Messages::instance().text(key, params), expected);
}

void TestMessages::substitutionOrder_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Messages::Params>("params");
    QTest::addColumn<QString>("expected");

    const auto p = [](const char *name, const char *value) {
        return QPair<QString, QString>(QString::fromLatin1(name), QString::fromLatin1(value));
    };
    // Parameters are applied in list order and a name matches as a prefix: with a first, the "@a"
    // in "@ab" becomes X, leaving "Xb"; with ab first, "@ab" becomes Y before a is tried.
    QTest::newRow("shorter name first")
        << QStringLiteral("@ab @a") << Messages::Params{p("a", "X"), p("ab", "Y")}
        << QStringLiteral("Xb X");
    QTest::newRow("longer name first")
        << QStringLiteral("@ab @a") << Messages::Params{p("ab", "Y"), p("a", "X")}
        << QStringLiteral("Y X");
    // Every occurrence is replaced, back-to-back ones included: "@a-@a@a" gives "1-11".
    QTest::newRow("every occurrence")
        << QStringLiteral("@a-@a@a") << Messages::Params{p("a", "1")} << QStringLiteral("1-11");
    QTest::newRow("values are not rescanned")
        << QStringLiteral("@a @b") << Messages::Params{p("a", "@b"), p("b", "@a")}
        << QStringLiteral("@b @a");
    // An @ with no name after it stays as written.
    QTest::newRow("lone @ and trailing @")
        << QStringLiteral("x @ y @") << Messages::Params{p("a", "1")} << QStringLiteral("x @ y @");
    // Names compare case-sensitively, so @Label is left alone.
    QTest::newRow("case matters") << QStringLiteral("@Label @label")
                                  << Messages::Params{p("label", "L")}
                                  << QStringLiteral("@Label L");
}

void TestMessages::substitutionOrder() {
    QFETCH(QString, text);
    QFETCH(Messages::Params, params);
    QFETCH(QString, expected);
    // substitute is called on the class itself, so it uses no current language or table.
    QCOMPARE(Messages::substitute(text, params), expected);
}

void TestMessages::placeholdersComeFromEnglish() {
    const auto &keys = Messages::instance().keys();
    const Messages::Table english = keys.value(QStringLiteral("en_US"));

    QSet<QString> withPlaceholders;
    // Among inherited English texts only kCopied and kUpgrade may hold placeholders; /tool/ texts
    // are checked in toolTextsInEveryLanguage.
    for (auto it = english.begin(); it != english.end(); ++it) {
        if (!placeholders(*it).isEmpty() && !it.key().startsWith(kToolPrefix))
            withPlaceholders.insert(it.key());
    }
    QCOMPARE(withPlaceholders, (QSet<QString>{kCopied, kUpgrade}));
    QCOMPARE(placeholders(english.value(kUpgrade)),
             (QSet<QString>{QStringLiteral("@target"), QStringLiteral("@current")}));

    for (const QString &language : {QStringLiteral("fr_FR"), QStringLiteral("zh_Hans")}) {
        const Messages::Table table = keys.value(language);
        // A translation may use fewer @names than the English, but none of its own: taking away
        // the English names must leave nothing.
        for (auto it = table.begin(); it != table.end(); ++it) {
            QSet<QString> own = placeholders(*it);
            QVERIFY2(own.subtract(placeholders(english.value(it.key()))).isEmpty(),
                     qPrintable(language + QLatin1Char(' ') + it.key()));
        }
        // A translation that has the copied text must keep @label in it, or the copied item's name
        // would not appear.
        if (table.contains(kCopied))
            QVERIFY(placeholders(table.value(kCopied)).contains(QStringLiteral("@label")));
    }
}

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
