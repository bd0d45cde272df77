#include "systemform.h"

#include "base/messages.h"
#include "baselinereset.h"
#include "setupcontroller.h"
#include "setupfields.h"
#include "widgets/featurewarning.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

SystemForm::SystemForm(SetupController &controller, const Device &device, DeviceLink &link,
                       const Timing &timing, QWidget *parent)
    : SetupSection(controller, device, parent) {
    setObjectName(QStringLiteral("systemForm"));
    addHeading(text("/lib/pages/setup/system_form/title"));

    using F = DCONFIG_FEATURE;
    m_autoReboot = addBox(new CheckboxParagraph(
                              controller.primaryMqttAutoReboot,
                              text("/lib/pages/setup/mqtt_primary_form/info"),
                              [this](bool ticked) { m_controller.primaryMqttAutoReboot = ticked; },
                              has(F::AUTO_REBOOT_MQTT)),
                          F::AUTO_REBOOT_MQTT);
    m_sleep = addBox(new CheckboxParagraph(controller.standby,
                                           text("/lib/pages/setup/system_form/sleep_mode/label"),
                                           [this](bool ticked) { m_controller.standby = ticked; }),
                     std::nullopt);
    // Ticked means the access point never comes back (time-out 0); unticking restores the
    // usual time-out, whatever was stored before.
    m_apTimeout = addBox(
        new CheckboxParagraph(
            controller.apTimeoutSecs == 0, text("/lib/pages/setup/dap_timeout/info"),
            [this](bool ticked) { m_controller.apTimeoutSecs = ticked ? 0 : defaultApTimeoutSecs; },
            has(F::DAP_TIMEOUT)),
        F::DAP_TIMEOUT);
    if (device.isESP32()) {
        m_ipv6 =
            addBox(new CheckboxParagraph(
                       controller.ipv6Force, text("/lib/pages/setup/system_form/ipv6_force/label"),
                       [this](bool ticked) { m_controller.ipv6Force = ticked; }, has(F::IPV6)),
                   F::IPV6);
    }

    m_tvocReset = add(new BaselineResetButton(controller, BaselineSensor::TVOC, link, timing));
    m_co2Reset = add(new BaselineResetButton(controller, BaselineSensor::CO2, link, timing));
}

CheckboxParagraph *SystemForm::addBox(CheckboxParagraph *box,
                                      std::optional<DCONFIG_FEATURE> feature) {
    if (!feature || has(*feature)) {
        add(box);
        return box;
    }
    auto *notice = new FeatureWarning(m_device, *feature);
    add(new FieldWithHint(box, notice));
    box->box()->setAccessibleDescription(notice->text());
    return box;
}
