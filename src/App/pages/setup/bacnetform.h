#pragma once

#include "setupsection.h"

class DropdownField;
class TextField;

// The BACnet section. The device instance switches BACnet on (empty is off) and brings the
// port, the BBMD registration, the name and the change-of-value increments; on ESP32-based
// monitors the datalink, with the MS/TP serial settings or the IPv6 multicast scope, stays
// available whether BACnet is on or not.
class BacnetForm : public SetupSection {
    Q_OBJECT

public:
    BacnetForm(SetupController &controller, const Device &device, QWidget *parent = nullptr);

    TextField *idField() const { return m_id; }
    DropdownField *datalinkField() const { return m_datalink; }
    DropdownField *multicastField() const { return m_multicast; }
    // The instance number typed (0 while it is none) and the datalink chosen.
    qint64 currentInstance() const { return m_controller.bacnetId; }
    qint64 currentDatalink() const { return m_controller.activeDatalink; }

private:
    TextField *m_id;
    DropdownField *m_datalink = nullptr;
    DropdownField *m_multicast = nullptr;
};
