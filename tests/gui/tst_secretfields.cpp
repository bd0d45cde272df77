// The configuration page's shared controls: password and key entries that honour the
// monitor's keep sentinel, the certificate entry, and the upgrade notices.

#include "base/messages.h"
#include "net/models.h"
#include "widgets/featurewarning.h"
#include "widgets/secretfields.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString keep = QStringLiteral("{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}");
const QString key =
    QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIIBVQ==\n-----END PRIVATE KEY-----");
const QString certificate =
    QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----");

// What a field hands to its owner on save: none when it reports nothing.
struct Reported {
    std::optional<QString> text;
    std::function<void(const QString &)> sink() {
        return [this](const QString &value) { text = value; };
    }
};

} // namespace

class TestSecretFields : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void passwordField_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::optional<QString>>("reported");
        using R = std::optional<QString>;
        QTest::newRow("keep, left empty") << keep << true << ""
                                          << "" << R();
        QTest::newRow("keep, new password") << keep << true << "n3w"
                                            << "" << R("n3w");
        QTest::newRow("keep, three spaces") << keep << true << "   "
                                            << "" << R("   ");
        QTest::newRow("plain, three spaces") << "old" << true << "   "
                                             << "required" << R("   ");
        QTest::newRow("plain, emptied") << "old" << true << ""
                                        << "" << R("");
        QTest::newRow("plain, untouched") << "old" << true << "old"
                                          << "" << R("old");
        QTest::newRow("disabled") << "old" << false << "   "
                                  << "" << R();
    }
    void passwordField() {
        QFETCH(QString, value);
        QFETCH(bool, enabled);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(std::optional<QString>, reported);
        Reported saved;
        PasswordField field(value, QStringLiteral("Password"), saved.sink(), false, enabled);
        QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);
        // The sentinel itself is never shown.
        QCOMPARE(field.lineEdit()->text(), value == keep ? QString() : value);
        QCOMPARE(field.lineEdit()->placeholderText(),
                 value == keep ? QStringLiteral("(leave blank to keep ths field unchanged)")
                               : QString());
        if (enabled)
            field.lineEdit()->setText(typed);
        QCOMPARE(field.validate(), message.isEmpty());
        QCOMPARE(field.errorText(), message);
        field.save();
        QCOMPARE(saved.text, reported);
    }

    void keyField_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("required");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::optional<QString>>("reported");
        using R = std::optional<QString>;
        QTest::newRow("keep, empty, required") << keep << true << true << ""
                                               << "" << R();
        QTest::newRow("empty, not required") << "" << false << true << ""
                                             << "" << R("");
        QTest::newRow("empty, required") << "" << true << true << ""
                                         << "Invalid key" << R("");
        QTest::newRow("blank lines around a key") << "" << false << true << "\n\n" + key + "\n\n"
                                                  << "" << R("\n\n" + key + "\n\n");
        QTest::newRow("text after the footer") << "" << false << true << key + "\ntrailing"
                                               << "Invalid key" << R(key + "\ntrailing");
        QTest::newRow("footer only") << "" << false << true << "MIIB\n-----END KEY-----"
                                     << "Invalid key" << R("MIIB\n-----END KEY-----");
        QTest::newRow("labels need not match")
            << "" << false << true << "-----BEGIN EC KEY-----\nx\n-----END RSA KEY-----"
            << "" << R("-----BEGIN EC KEY-----\nx\n-----END RSA KEY-----");
        QTest::newRow("disabled shows and reports nothing") << "bad" << true << false << "bad"
                                                            << "" << R();
    }
    void keyField() {
        QFETCH(QString, value);
        QFETCH(bool, required);
        QFETCH(bool, enabled);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(std::optional<QString>, reported);
        Reported saved;
        KeyField field(enabled, value, QStringLiteral("Key"), saved.sink(), {}, required);
        QCOMPARE(field.textEdit()->placeholderText(),
                 value == keep ? QStringLiteral("(leave blank to keep ths field unchanged)")
                               : QStringLiteral("-----BEGIN KEY-----\n[base64 encoded body]\n"
                                                "-----END KEY-----"));
        if (enabled)
            field.textEdit()->setPlainText(typed);
        QCOMPARE(field.errorText(), QString());
        QCOMPARE(field.validate(), message.isEmpty());
        QCOMPARE(field.errorText(), message);
        field.save();
        QCOMPARE(saved.text, reported);
    }

    void certificateCheck_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("message");
        QTest::newRow("surrounded by white space") << "  \n" + certificate + "\n\t" << false << "";
        QTest::newRow("a key instead") << key << false << "Invalid certificate";
        QTest::newRow("empty, not required") << "" << false << "";
        QTest::newRow("blank, required") << " \n " << true << "Invalid certificate";
        QTest::newRow("no footer")
            << "-----BEGIN CERTIFICATE-----\nMIIB" << false << "Invalid certificate";
        QTest::newRow("nothing between")
            << "-----BEGIN CERTIFICATE----------END CERTIFICATE-----" << false << "";
    }
    void certificateCheck() {
        QFETCH(QString, text);
        QFETCH(bool, required);
        QFETCH(QString, message);
        Reported saved;
        CertificateField field(QString(), QStringLiteral("Certificate"), saved.sink(), {},
                               required);
        field.textEdit()->setPlainText(text);
        QCOMPARE(field.validate(), message.isEmpty());
        QCOMPARE(field.errorText(), message);
        field.save();
        QCOMPARE(saved.text, std::optional<QString>(text));
    }

    void disabledCertificateNeverFails() {
        Reported saved;
        CertificateField field(QStringLiteral("not a certificate"), QStringLiteral("Certificate"),
                               saved.sink(), {}, true, false);
        QVERIFY(!field.textEdit()->isEnabled());
        QVERIFY(field.validate());
        field.save();
        QVERIFY(!saved.text);
    }

    void changesAreReportedAsTyped() {
        Reported changed;
        CertificateField field(QString(), QStringLiteral("Certificate"), {}, changed.sink());
        QTest::keyClicks(field.textEdit(), "ab");
        QCOMPARE(changed.text, std::optional<QString>(QStringLiteral("ab")));
    }

    void upgradeNotice_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("text");
        QTest::newRow("known model")
            << "AV-410"
            << "This feature is available on firmware version 3.0.4 or later. This device has "
               "2.3.1.";
        QTest::newRow("model without the feature")
            << "XX-100"
            << "This feature is available on firmware version  or later. This device has 2.3.1.";
    }
    void upgradeNotice() {
        QFETCH(QString, model);
        QFETCH(QString, text);
        Device device;
        device.dmodel = model;
        device.dfwv = QStringLiteral("2.3.1");
        FeatureWarning warning(device, DCONFIG_FEATURE::WIFI_ENTERPISE);
        QCOMPARE(warning.text(), text);
        QCOMPARE(TextWarning(QStringLiteral("1.0"), QStringLiteral("@current")).text(),
                 QStringLiteral("This feature is available on firmware version @current or "
                                "later. This device has 1.0."));
    }
};

QTEST_MAIN(TestSecretFields)
#include "tst_secretfields.moc"
