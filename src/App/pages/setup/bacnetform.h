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
    qint64 currentInstance() const { return m_currentInstance; }
    qint64 currentDatalink() const { return m_currentDatalink; }

private:
    void updateShown();

    // The section's own observable values, copied from the controller when it is built.
    qint64 m_currentInstance;
    qint64 m_currentDatalink;

    TextField *m_id;
    QList<QWidget *> m_instanceRows;
    DropdownField *m_datalink = nullptr;
    QWidget *m_datalinkRow = nullptr;
    DropdownField *m_multicast = nullptr;
    QList<QWidget *> m_mstpRows;
};
