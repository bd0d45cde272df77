/*
 * Builds the System section: every check box goes through addBox to bind a row to its setting and
 * writes the controller at once through write, which also re-evaluates dependent rows. The IPv6
 * box exists only on ESP32-based monitors. The two baseline reset buttons follow as plain widgets.
 */
#include "systemform.h"

#include "base/messages.h"
#include "baselinereset.h"
#include "config/setting.h"
#include "setupfields.h"
#include "widgets/featurewarning.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Turns a Latin-1 message key into a QString for msg.
QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

SystemForm::SystemForm(SetupController &controller, const Device &device, DeviceLink &link,
                       const Timing &timing, QWidget *parent)
    : SetupSection(controller, device, parent) {
    setObjectName(QStringLiteral("systemForm"));
    addHeading(text("/lib/pages/setup/system_form/title"));

    m_autoReboot = addBox(new CheckboxParagraph(
                              controller.primaryMqttAutoReboot,
                              text("/lib/pages/setup/mqtt_primary_form/info"),
                              [this](bool ticked) { write("primaryMqttAutoReboot", ticked); },
                              editable("primaryMqttAutoReboot")),
                          "primaryMqttAutoReboot");
    m_sleep = addBox(new CheckboxParagraph(controller.standby,
                                           text("/lib/pages/setup/system_form/sleep_mode/label"),
                                           [this](bool ticked) { write("standby", ticked); }),
                     "standby");
    // Ticked means the access point never comes back (time-out 0); unticking restores the
    // usual time-out, whatever was stored before.
    m_apTimeout =
        addBox(new CheckboxParagraph(
                   controller.apTimeoutSecs == 0, text("/lib/pages/setup/dap_timeout/info"),
                   [this](bool ticked) {
                       // For example, with 300 stored, ticking writes 0, and unticking afterwards
                       // writes 900, not 300.
                       write("apTimeoutSecs", ticked ? qint64(0) : defaultApTimeoutSecs);
                   },
                   editable("apTimeoutSecs")),
               "apTimeoutSecs");
    if (device.isESP32()) {
        m_ipv6 =
            addBox(new CheckboxParagraph(
                       controller.ipv6Force, text("/lib/pages/setup/system_form/ipv6_force/label"),
                       [this](bool ticked) { write("ipv6Force", ticked); }, editable("ipv6Force")),
                   "ipv6Force");
    }

    // Appended without a setting, so refresh never hides these buttons.
    m_tvocReset = add(new BaselineResetButton(controller, BaselineSensor::TVOC, link, timing));
    m_co2Reset = add(new BaselineResetButton(controller, BaselineSensor::CO2, link, timing));
}

// When addBound wrapped the box with its feature notice, and that notice is a QLabel, its text
// becomes the check box's accessible description, so the reason the box is disabled is read out
// with it.
CheckboxParagraph *SystemForm::addBox(CheckboxParagraph *box, const char *key) {
    QWidget *row = addBound(box, key);
    if (auto *hinted = qobject_cast<FieldWithHint *>(row)) {
        if (auto *notice = qobject_cast<QLabel *>(hinted->notice()))
            box->box()->setAccessibleDescription(notice->text());
    }
    return box;
}
