#pragma once

#include "setupsection.h"

class CheckboxText;
class DropdownField;
class QLabel;
class TextField;

// The Modbus section: the monitor's serial address (empty for off), baud rate and parity, and
// while Modbus is on the air-quality index it computes for its Modbus output: the standard and
// the pollutants that take part.
class ModbusForm : public SetupSection {
    Q_OBJECT

public:
    ModbusForm(SetupController &controller, const Device &device, QWidget *parent = nullptr);

    TextField *addressField() const { return m_address; }
    DropdownField *rateField() const { return m_rate; }
    DropdownField *parityField() const { return m_parity; }
    DropdownField *aqiStandardField() const { return m_aqiStandard; }
    const QList<CheckboxText *> &pollutantBoxes() const { return m_pollutants; }
    // Whether the address typed switches Modbus on.
    bool modbusOn() const { return m_controller.modbusAddress > 0; }

private:
    TextField *m_address;
    DropdownField *m_rate;
    DropdownField *m_parity;
    DropdownField *m_aqiStandard;
    QList<CheckboxText *> m_pollutants;
};
