#include "mqttsecondaryform.h"

#include "base/messages.h"
#include "base/validators.h"
#include "setupcontroller.h"
#include "setupfields.h"
#include "widgets/checkboxtext.h"
#include "widgets/featurewarning.h"
#include "widgets/formfield.h"
#include "widgets/secretfields.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int maxClientIdLength = 2048;

QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

// Empty, a domain name, or an IP address, after trimming.
QString brokerCheck(const QString &typed) {
    const QString host = typed.trimmed();
    if (host.isEmpty() || isValidDomainName(host) || isValidIp(host))
        return {};
    return text("/lib/pages/setup/mqtt_secondary_form/broker_uri/error");
}

// Any number of digits: no range, but it must be a number the monitor can store.
QString wholeNumberCheck(const QString &typed) {
    return typed.isEmpty() || !parseInteger(typed) ? invalidValue : QString();
}

} // namespace

MQTTSecondaryFormClientCredentials::MQTTSecondaryFormClientCredentials(SetupController &controller,
                                                                       const Device &device,
                                                                       QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("mqttClientCredentials"));
    const bool deviceCerts = device.hasDconfigFeature(DCONFIG_FEATURE::MQTT_DEVICE_CERTS);

    m_certificate = new CertificateField(
        controller.mqtt2ndDeviceCertificate, text("/lib/pages/setup/mqtt_secondary_form/crt/label"),
        [&controller](const QString &typed) { controller.mqtt2ndDeviceCertificate = typed; },
        [this](const QString &typed) {
            m_certificateEntered = !typed.trimmed().isEmpty();
            m_key->setRequired(m_certificateEntered);
        },
        false, deviceCerts);
    m_key = new KeyField(
        deviceCerts, controller.mqtt2ndDevicePrivateKey,
        text("/lib/pages/setup/mqtt_secondary_form/key/label"),
        [&controller](const QString &typed) { controller.mqtt2ndDevicePrivateKey = typed; },
        [this](const QString &typed) {
            m_keyEntered = !typed.trimmed().isEmpty();
            m_certificate->setRequired(m_keyEntered);
        });

    const auto notice = [&]() -> QWidget * {
        return deviceCerts ? nullptr
                           : new FeatureWarning(device, DCONFIG_FEATURE::MQTT_DEVICE_CERTS);
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new FieldWithHint(m_certificate, notice()));
    layout->addWidget(new FieldWithHint(m_key, notice()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

MQTTSecondaryForm::MQTTSecondaryForm(SetupController &controller, const Device &device,
                                     QWidget *parent)
    : SetupSection(controller, device, parent)
    , m_brokerEntered(!controller.brokerUri.isEmpty())
    , m_tlsShown(controller.mqtt2ndTlsEnabled) {
    setObjectName(QStringLiteral("mqttSecondaryForm"));
    addHeading(text("/lib/pages/setup/mqtt_secondary_form/title"));

    const bool serverCerts = has(DCONFIG_FEATURE::MQTT_SERVER_CERTS);
    const bool customFormat = has(DCONFIG_FEATURE::MQTT_CUSTOM_FORMAT);
    const bool clientId = has(DCONFIG_FEATURE::MQTT_CLIENT_ID);

    // Kept as typed while editing, so that a first blank already shows the rest; saved trimmed.
    m_broker = add(new TextField(
        text("/lib/pages/setup/mqtt_secondary_form/broker_uri/label"), controller.brokerUri,
        brokerHint(),
        {.onChanged =
             [this](const QString &typed) {
                 m_controller.brokerUri = typed;
                 if (m_brokerEntered != !typed.isEmpty()) {
                     m_brokerEntered = !typed.isEmpty();
                     updateShown();
                 }
             },
         .onSaved = [this](const QString &typed) { m_controller.brokerUri = typed.trimmed(); },
         .check = brokerCheck}));

    // Port and interval follow every edit that reads as a number; an emptied field keeps the
    // last number until the check on save asks for one.
    const auto addNumber = [this](const char *label, const char *hint, qint64 &field) {
        return add(new TextField(text(label), QString::number(field), QString::fromLatin1(hint),
                                 {.onChanged =
                                      [&field](const QString &typed) {
                                          if (const auto value = reportedInteger(typed))
                                              field = *value;
                                      },
                                  .onSaved =
                                      [&field](const QString &typed) {
                                          if (const auto value = parseInteger(typed))
                                              field = *value;
                                      },
                                  .check = wholeNumberCheck,
                                  .digitsOnly = true}));
    };
    m_port = addNumber("/lib/pages/setup/mqtt_secondary_form/broker_port/label", "1883",
                       controller.brokerPort);
    m_frequency = addNumber("/lib/pages/setup/mqtt_secondary_form/frequency/label", "10",
                            controller.brokerFreqSec);

    m_clientId = new TextField(
        text("/lib/pages/setup/mqtt_secondary_form/client_id/label"), controller.mqtt2ndClientId,
        text("/lib/pages/setup/mqtt_secondary_form/client_id/hint"),
        {.onSaved = [this](const QString &typed) { m_controller.mqtt2ndClientId = typed; },
         .check =
             [](const QString &typed) {
                 return typed.size() > maxClientIdLength
                            ? QStringLiteral("must be less that 2048 characters")
                            : QString();
             }},
        clientId);
    m_clientIdRow = addGated(m_clientId, DCONFIG_FEATURE::MQTT_CLIENT_ID);

    m_format = new DropdownField(
        text("/lib/pages/setup/mqtt_secondary_form/format/label"),
        dropdownOptions(controller.mqttFormatOptions),
        QVariant::fromValue(controller.mqtt2ndFormat),
        [this](const QVariant &value) { m_controller.mqtt2ndFormat = value.toLongLong(); },
        [this](const QVariant &value) { m_controller.mqtt2ndFormat = value.toLongLong(); },
        customFormat);
    m_formatRow = addGated(m_format, DCONFIG_FEATURE::MQTT_CUSTOM_FORMAT);

    const auto addTopic = [&](const char *label, const char *hint, QString &field) {
        m_topicRows.append(
            addGated(new TextField(text(label), field, QString::fromLatin1(hint),
                                   {.onSaved = [&field](const QString &typed) { field = typed; }},
                                   customFormat),
                     DCONFIG_FEATURE::MQTT_CUSTOM_FORMAT));
    };
    addTopic("/lib/pages/setup/mqtt_secondary_form/topic_data/label",
             "norvessa/device/history/{udid}/{sn}", controller.mqtt2ndTopicData);
    addTopic("/lib/pages/setup/mqtt_secondary_form/topic_info/label",
             "norvessa/device/info/{udid}/{sn}", controller.mqtt2ndTopicInfo);

    m_usernameRow = addGated(
        new TextField(
            text("/lib/pages/setup/mqtt_secondary_form/broker_username/label"),
            controller.mqtt2ndUsername, {},
            {.onSaved = [this](const QString &typed) { m_controller.mqtt2ndUsername = typed; }},
            serverCerts),
        DCONFIG_FEATURE::MQTT_SERVER_CERTS);
    m_password = new PasswordField(
        controller.mqtt2ndPassword,
        text("/lib/pages/setup/mqtt_secondary_form/broker_password/label"),
        [this](const QString &typed) { m_controller.mqtt2ndPassword = typed; }, false, serverCerts);
    m_passwordRow = addGated(m_password, DCONFIG_FEATURE::MQTT_SERVER_CERTS);

    // Unticking also forgets the server certificate, so ticking again starts from an empty one.
    m_tls = new CheckboxText(
        controller.mqtt2ndTlsEnabled,
        text("/lib/pages/setup/mqtt_secondary_form/broker_has_tls/label"),
        [this](bool secure) {
            m_controller.mqtt2ndTlsEnabled = secure;
            if (!secure) {
                m_controller.mqtt2ndServerCertificate.clear();
                m_serverCertificate->textEdit()->clear();
            }
            m_tlsShown = secure;
            updateShown();
        },
        serverCerts);
    m_tlsRow = add(new FieldWithHint(
        m_tls,
        serverCerts ? nullptr : new FeatureWarning(device, DCONFIG_FEATURE::MQTT_SERVER_CERTS)));

    m_serverCertificate = new CertificateField(
        controller.mqtt2ndServerCertificate,
        text("/lib/pages/setup/mqtt_secondary_form/broker_server_cert/label"),
        [this](const QString &typed) { m_controller.mqtt2ndServerCertificate = typed; }, {}, false,
        serverCerts);
    m_serverCertificateRow = addGated(m_serverCertificate, DCONFIG_FEATURE::MQTT_SERVER_CERTS);

    m_credentials = add(new MQTTSecondaryFormClientCredentials(controller, device));
    track(m_credentials->certificateField());
    track(m_credentials->keyField());

    updateShown();
}

QString MQTTSecondaryForm::brokerHint() {
    return QStringLiteral("mqtt.example.com");
}

void MQTTSecondaryForm::updateShown() {
    const bool entered = m_brokerEntered;
    for (QWidget *row : {static_cast<QWidget *>(m_port), static_cast<QWidget *>(m_frequency),
                         m_clientIdRow, m_formatRow, m_usernameRow, m_passwordRow, m_tlsRow})
        setShown(row, entered);
    for (QWidget *row : m_topicRows)
        setShown(row, entered);
    setShown(m_serverCertificateRow, entered && m_tlsShown);
    setShown(m_credentials, entered && m_tlsShown);
}
