#pragma once

#include "setupsection.h"

class BaselineResetButton;
class CheckboxParagraph;
class DeviceLink;
struct Timing;

// The System section: reboot on a failed primary MQTT link, sleep mode, switching the
// configuration access point off for good, forcing IPv6 (ESP32-based monitors), and the two
// baseline resets, which reach the monitor at once instead of on save. The check boxes write
// the controller at once; none has a check.
class SystemForm : public SetupSection {
    Q_OBJECT

public:
    SystemForm(SetupController &controller, const Device &device, DeviceLink &link,
               const Timing &timing, QWidget *parent = nullptr);

    CheckboxParagraph *autoRebootBox() const { return m_autoReboot; }
    CheckboxParagraph *sleepBox() const { return m_sleep; }
    CheckboxParagraph *apTimeoutBox() const { return m_apTimeout; }
    // None on monitors that are not ESP32-based.
    CheckboxParagraph *ipv6Box() const { return m_ipv6; }
    BaselineResetButton *tvocReset() const { return m_tvocReset; }
    BaselineResetButton *co2Reset() const { return m_co2Reset; }

    // The access-point time-out stored when "Disable configuration mode" is unticked.
    static constexpr qint64 defaultApTimeoutSecs = 900;

private:
    // Appends a check box bound to the setting `key`, disabled with the upgrade notice when
    // the monitor's firmware lacks it.
    CheckboxParagraph *addBox(CheckboxParagraph *box, const char *key);

    CheckboxParagraph *m_autoReboot;
    CheckboxParagraph *m_sleep;
    CheckboxParagraph *m_apTimeout;
    CheckboxParagraph *m_ipv6 = nullptr;
    BaselineResetButton *m_tvocReset;
    BaselineResetButton *m_co2Reset;
};
