/*
 * Builds the secondary MQTT part of the setup page: broker address, port, interval, client
 * identifier, format, two topics, login, a TLS check box, the server certificate, and a wrapper
 * holding the client certificate and key. Fields are made with their setting key and added under
 * that key. The client certificate and key fields are created here but laid out by
 * MQTTSecondaryFormClientCredentials. For that reason they are registered with track() apart from
 * the wrapper that add() receives.
 */
#include "mqttsecondaryform.h"

#include "base/messages.h"
#include "setupfields.h"
#include "widgets/checkboxtext.h"
#include "widgets/featurewarning.h"
#include "widgets/formfield.h"
#include "widgets/secretfields.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

MQTTSecondaryFormClientCredentials::MQTTSecondaryFormClientCredentials(
    CertificateField *certificate, KeyField *key, const Device &device, QWidget *parent)
    : QWidget(parent)
    , m_certificate(certificate)
    , m_key(key) {
    setObjectName(QStringLiteral("mqttClientCredentials"));
    // The feature is tested once. notice() is called once per field because each field needs its
    // own FeatureWarning, and one widget cannot sit in two places. With the feature present, both
    // fields get nullptr and show no notice.
    const bool deviceCerts = device.hasDconfigFeature(DCONFIG_FEATURE::MQTT_DEVICE_CERTS);
    const auto notice = [&]() -> QWidget * {
        return deviceCerts ? nullptr
                           : new FeatureWarning(device, DCONFIG_FEATURE::MQTT_DEVICE_CERTS);
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new FieldWithHint(m_certificate, notice()));
    layout->addWidget(new FieldWithHint(m_key, notice()));
    // Maximum vertically, so the wrapper never grows taller than the two fields need.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

MQTTSecondaryForm::MQTTSecondaryForm(SetupController &controller, const Device &device,
                                     QWidget *parent)
    : SetupSection(controller, device, parent) {
    setObjectName(QStringLiteral("mqttSecondaryForm"));
    addHeading(text("/lib/pages/setup/mqtt_secondary_form/title"));

    // Kept as typed while editing, so that a first blank already shows the rest; saved trimmed.
    m_broker = boundText("brokerUri", text("/lib/pages/setup/mqtt_secondary_form/broker_uri/label"),
                         brokerHint());
    addBound(m_broker, "brokerUri");

    // Port and interval follow every edit that reads as a number; an emptied field keeps the
    // last number until the check on save asks for one.
    m_port = boundText("brokerPort", text("/lib/pages/setup/mqtt_secondary_form/broker_port/label"),
                       QStringLiteral("1883"));
    addBound(m_port, "brokerPort");
    m_frequency =
        boundText("brokerFreqSec", text("/lib/pages/setup/mqtt_secondary_form/frequency/label"),
                  QStringLiteral("10"));
    addBound(m_frequency, "brokerFreqSec");

    m_clientId =
        boundText("mqtt2ndClientId", text("/lib/pages/setup/mqtt_secondary_form/client_id/label"),
                  text("/lib/pages/setup/mqtt_secondary_form/client_id/hint"));
    addBound(m_clientId, "mqtt2ndClientId");

    m_format =
        boundChoice("mqtt2ndFormat", text("/lib/pages/setup/mqtt_secondary_form/format/label"),
                    dropdownOptions(controller.mqttFormatOptions));
    addBound(m_format, "mqtt2ndFormat");

    addBound(boundText("mqtt2ndTopicData",
                       text("/lib/pages/setup/mqtt_secondary_form/topic_data/label"),
                       QStringLiteral("norvessa/device/history/{udid}/{sn}")),
             "mqtt2ndTopicData");
    addBound(boundText("mqtt2ndTopicInfo",
                       text("/lib/pages/setup/mqtt_secondary_form/topic_info/label"),
                       QStringLiteral("norvessa/device/info/{udid}/{sn}")),
             "mqtt2ndTopicInfo");

    addBound(boundText("mqtt2ndUsername",
                       text("/lib/pages/setup/mqtt_secondary_form/broker_username/label")),
             "mqtt2ndUsername");
    m_password = boundPassword("mqtt2ndPassword",
                               text("/lib/pages/setup/mqtt_secondary_form/broker_password/label"));
    addBound(m_password, "mqtt2ndPassword");

    // Unticking also forgets the server certificate, so ticking again starts from an empty one.
    m_tls = new CheckboxText(
        controller.mqtt2ndTlsEnabled,
        text("/lib/pages/setup/mqtt_secondary_form/broker_has_tls/label"),
        [this](bool secure) {
            // This callback runs on later clicks, after the constructor has finished, by which
            // point m_serverCertificate (assigned below) is set.
            if (!secure) {
                write("mqtt2ndServerCertificate", QString());
                m_serverCertificate->textEdit()->clear();
            }
            // The TLS flag is written last, after both the stored and the shown certificate have
            // been emptied.
            write("mqtt2ndTlsEnabled", secure);
        },
        editable("mqtt2ndTlsEnabled"));
    addBound(m_tls, "mqtt2ndTlsEnabled");

    m_serverCertificate =
        boundCertificate("mqtt2ndServerCertificate",
                         text("/lib/pages/setup/mqtt_secondary_form/broker_server_cert/label"));
    addBound(m_serverCertificate, "mqtt2ndServerCertificate");

    // boundCertificate and boundKey run as arguments before the wrapper exists; both fields are
    // then handed to it for layout.
    m_credentials = add(new MQTTSecondaryFormClientCredentials(
        boundCertificate("mqtt2ndDeviceCertificate",
                         text("/lib/pages/setup/mqtt_secondary_form/crt/label")),
        boundKey("mqtt2ndDevicePrivateKey", text("/lib/pages/setup/mqtt_secondary_form/key/label")),
        device));
    // add() received the wrapper, not the fields inside it, so each field is tracked on its own.
    track(m_credentials->certificateField());
    track(m_credentials->keyField());
    // The wrapper's row is tied to the device certificate setting.
    bindRow(m_credentials, "mqtt2ndDeviceCertificate");
}

// Static, so the example can be reached without a form; the constructor passes it as the broker
// field's hint.
QString MQTTSecondaryForm::brokerHint() {
    return QStringLiteral("mqtt.example.com");
}
