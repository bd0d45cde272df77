#pragma once

#include "setupsection.h"

class CheckboxText;
class DropdownField;
class PasswordField;
class TextField;

// The Wi-Fi section: "Disable Wi-Fi", the network name, its security and credentials, and how
// the monitor gets its address. Each step appears only while the ones before it allow: no
// more once Wi-Fi is off, nothing past the name until one is typed, the credentials the
// security calls for, the static addresses only with Static selected.
class WifiForm : public SetupSection {
    Q_OBJECT

public:
    WifiForm(SetupController &controller, const Device &device, QWidget *parent = nullptr);

    CheckboxText *disableBox() const { return m_disable; }
    TextField *ssidField() const { return m_ssid; }
    DropdownField *securityField() const { return m_security; }
    PasswordField *passwordField() const { return m_password; }
    DropdownField *networkTypeField() const { return m_networkType; }

private:
    CheckboxText *m_disable;
    TextField *m_ssid;
    DropdownField *m_security;
    PasswordField *m_password;
    DropdownField *m_networkType;
};
