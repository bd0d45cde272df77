#pragma once

#include "setupsection.h"

class CertificateField;
class TextField;

// The Proxy section: a proxy for the monitor's outgoing connections. Its port and certificate
// appear once a host is typed; a port of 0 (no proxy) shows as an empty field.
class ProxyForm : public SetupSection {
    Q_OBJECT

public:
    ProxyForm(SetupController &controller, const Device &device, QWidget *parent = nullptr);

    TextField *hostnameField() const { return m_hostname; }
    TextField *portField() const { return m_port; }
    CertificateField *certificateField() const { return m_certificate; }

private:
    void updateShown();

    // The host shown, as typed (a blank counts); copied from the controller when built.
    QString m_hostShown;

    TextField *m_hostname;
    TextField *m_port;
    QWidget *m_portRow;
    CertificateField *m_certificate;
    QWidget *m_certificateRow;
};
