#pragma once

#include "setupsection.h"

class CertificateField;
class CheckboxText;
class DropdownField;
class KeyField;
class PasswordField;
class TextField;

// The monitor's own client certificate and key for the secondary broker, shown inside the
// secondary MQTT section while a secure connection is chosen. Either one, once it holds other
// than what the monitor reported, makes the other required: a key without its certificate
// fails on the certificate, and the other way round (the model's rule).
class MQTTSecondaryFormClientCredentials : public QWidget {
    Q_OBJECT

public:
    // Lays out the two fields, with the upgrade notice under each when the monitor's firmware
    // has no client certificates.
    MQTTSecondaryFormClientCredentials(CertificateField *certificate, KeyField *key,
                                       const Device &device, QWidget *parent = nullptr);

    CertificateField *certificateField() const { return m_certificate; }
    KeyField *keyField() const { return m_key; }

private:
    CertificateField *m_certificate;
    KeyField *m_key;
};

// The Secondary MQTT section: a second broker for the monitor's readings. Only the broker's
// address shows until one is typed; then its port, interval, client identifier, message
// format and topics, login, and the secure connection with its certificates.
class MQTTSecondaryForm : public SetupSection {
    Q_OBJECT

public:
    MQTTSecondaryForm(SetupController &controller, const Device &device, QWidget *parent = nullptr);

    TextField *brokerField() const { return m_broker; }
    TextField *portField() const { return m_port; }
    TextField *frequencyField() const { return m_frequency; }
    TextField *clientIdField() const { return m_clientId; }
    DropdownField *formatField() const { return m_format; }
    PasswordField *passwordField() const { return m_password; }
    CheckboxText *tlsBox() const { return m_tls; }
    CertificateField *serverCertificateField() const { return m_serverCertificate; }
    MQTTSecondaryFormClientCredentials *credentials() const { return m_credentials; }

    // The example shown in the empty broker field.
    static QString brokerHint();

private:
    TextField *m_broker;
    TextField *m_port;
    TextField *m_frequency;
    TextField *m_clientId;
    DropdownField *m_format;
    PasswordField *m_password;
    CheckboxText *m_tls;
    CertificateField *m_serverCertificate;
    MQTTSecondaryFormClientCredentials *m_credentials;
};
