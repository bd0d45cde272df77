#pragma once

#include "setupsection.h"

class DropdownField;

// The preferred-interface section: Auto, Ethernet or Wi-Fi. On firmware without the choice
// the drop-down still shows the value, disabled, with the upgrade notice under it.
class PreferredConnectionForm : public SetupSection {
    Q_OBJECT

public:
    PreferredConnectionForm(SetupController &controller, const Device &device,
                            QWidget *parent = nullptr);

    DropdownField *interfaceField() const { return m_interface; }

private:
    DropdownField *m_interface;
};
