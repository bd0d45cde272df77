#pragma once

#include "setupsection.h"

class DropdownField;
class QLabel;

// The Ethernet section: DHCP or Static, and with Static the four addresses and a warning that
// a monitor without gateway or DNS sends nothing to the cloud. An empty gateway or DNS is
// saved as "0.0.0.0".
class EthernetForm : public SetupSection {
    Q_OBJECT

public:
    EthernetForm(SetupController &controller, const Device &device, QWidget *parent = nullptr);

    DropdownField *networkTypeField() const { return m_networkType; }
    QLabel *warning() const { return m_warning; }

private:
    DropdownField *m_networkType;
    QLabel *m_warning;
};
