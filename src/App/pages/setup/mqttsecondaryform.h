#pragma once

#include "setupsection.h"

class CertificateField;
class CheckboxText;
class DropdownField;
class KeyField;
class PasswordField;
class TextField;

// The monitor's own client certificate and key for the secondary broker, shown inside the
// secondary MQTT section while a secure connection is chosen. Either one, once edited to a
// non-blank text, makes the other required: a key without its certificate fails on the
// certificate, and the other way round. Loaded values alone require nothing.
class MQTTSecondaryFormClientCredentials : public QWidget {
    Q_OBJECT

public:
    MQTTSecondaryFormClientCredentials(SetupController &controller, const Device &device,
                                       QWidget *parent = nullptr);

    CertificateField *certificateField() const { return m_certificate; }
    KeyField *keyField() const { return m_key; }

private:
    // Whether each text, trimmed, was non-empty after its last edit; both start false.
    bool m_certificateEntered = false;
    bool m_keyEntered = false;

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
    void updateShown();

    // The section's own observable values, copied from the controller when it is built.
    bool m_brokerEntered;
    bool m_tlsShown;

    TextField *m_broker;
    TextField *m_port;
    TextField *m_frequency;
    TextField *m_clientId;
    QWidget *m_clientIdRow;
    DropdownField *m_format;
    QWidget *m_formatRow;
    QList<QWidget *> m_topicRows;
    QWidget *m_usernameRow;
    PasswordField *m_password;
    QWidget *m_passwordRow;
    CheckboxText *m_tls;
    QWidget *m_tlsRow;
    CertificateField *m_serverCertificate;
    QWidget *m_serverCertificateRow;
    MQTTSecondaryFormClientCredentials *m_credentials;
};
