#pragma once

#include "setupsection.h"

class CheckboxText;
class QLabel;
class TextField;

// The NTP section: the time server. With no host name (or blanks alone) the monitor may take
// its server from DHCP ("Use DHCP"); once a host name is typed or stored, its port and a
// warning take that place.
class NTPForm : public SetupSection {
    Q_OBJECT

public:
    NTPForm(SetupController &controller, const Device &device, QWidget *parent = nullptr);

    TextField *hostnameField() const { return m_hostname; }
    CheckboxText *dhcpBox() const { return m_dhcp; }
    TextField *portField() const { return m_port; }
    QLabel *warning() const { return m_warning; }

private:
    void updateShown();

    // The host name shown, trimmed as typed; copied from the controller when built.
    QString m_hostnameShown;

    TextField *m_hostname;
    CheckboxText *m_dhcp;
    QWidget *m_dhcpRow;
    TextField *m_port;
    QWidget *m_portRow;
    QLabel *m_warning;
};
