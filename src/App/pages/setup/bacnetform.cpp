/*
 * Builds the BACnet setup section: a heading, the device-instance field, a run of text fields, and
 * on ESP32-based monitors the datalink and multicast drop-downs plus the MS/TP settings when the
 * monitor has that feature. Each field is made by boundText or boundChoice under a key and then
 * placed by addBound under the same key, so the two calls must agree. Fields appear in the order
 * of the calls, and every message is looked up by key in the current language.
 */
#include "bacnetform.h"

#include "base/messages.h"
#include "setupfields.h"
#include "widgets/formfield.h"

namespace {

// Turns a Latin-1 C string into a message key and returns its translated text, so the many keys
// below can be written as plain literals.
QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

BacnetForm::BacnetForm(SetupController &controller, const Device &device, QWidget *parent)
    : SetupSection(controller, device, parent) {
    setObjectName(QStringLiteral("bacnetForm"));
    addHeading(text("/lib/pages/setup/bacnet_form/title"));

    // Typing a valid number shows the rest of the section; clearing it (BACnet off) hides it.
    m_id = boundText("bacnetId", text("/lib/pages/setup/bacnet_form/bacnet_id/label"),
                     text("/lib/pages/setup/bacnet_form/bacnet_id/hint"));
    addBound(m_id, "bacnetId");

    // Shorthand for one bound text field: the setting key, the key of its label message, and an
    // optional hint key. Without a hint key the hint is an empty QString, not a message lookup.
    const auto addText = [this](const char *key, const char *label, const char *hint = nullptr) {
        addBound(boundText(key, text(label), hint ? text(hint) : QString()), key);
    };
    addText("bacnetPort", "/lib/pages/setup/bacnet_form/bacnet_port/label");
    addText("bacnetForeignIp", "/lib/pages/setup/bacnet_form/bacnet_bbmd_ip/label",
            "/lib/pages/setup/bacnet_form/bacnet_bbmd_ip/hint");
    addText("bacnetBbmdTime", "/lib/pages/setup/bacnet_form/bacnet_bbmd_time/label",
            "/lib/pages/setup/bacnet_form/bacnet_bbmd_time/hint");
    addText("bacnetName", "/lib/pages/setup/bacnet_form/bacnet_name/label");
    addText("bacnetCo2Cov", "/lib/pages/setup/bacnet_form/bacnet_co2_cov/label");
    addText("bacnetHumidCov", "/lib/pages/setup/bacnet_form/bacnet_humid_cov/label");
    addText("bacnetO3Cov", "/lib/pages/setup/bacnet_form/bacnet_o3_cov/label");
    addText("bacnetPm10Cov", "/lib/pages/setup/bacnet_form/bacnet_pm10_cov/label");
    addText("bacnetPm25Cov", "/lib/pages/setup/bacnet_form/bacnet_pm25_cov/label");
    addText("bacnetSensor0LifespanCov", "/lib/pages/setup/bacnet_form/bacnet_sensor0_cov/label");
    addText("bacnetSensor1LifespanCov", "/lib/pages/setup/bacnet_form/bacnet_sensor1_cov/label");
    addText("bacnetTempCov", "/lib/pages/setup/bacnet_form/bacnet_temp_cov/label");
    addText("bacnetTvocCov", "/lib/pages/setup/bacnet_form/bacnet_tvoc_cov/label");

    // The datalink exists only on ESP32-based hardware. BACnet/IPv6 is offered from the
    // firmware that has it; a monitor that reports it without that firmware shows it, as the
    // value it holds, and the check asks for another.
    if (!device.isESP32())
        return;
    // Copies the controller's datalink options but drops the one whose value is 2 unless the
    // monitor has the BACNET_IPV6 feature. For example, a monitor without that feature is offered
    // every other datalink option, in the controller's order.
    DropdownField::Options datalinks;
    for (const SetupOption &option : controller.activeDatalinkOptions) {
        if (option.value.toLongLong() != 2 || has(DCONFIG_FEATURE::BACNET_IPV6))
            datalinks.append({option.label, option.value});
    }
    // m_datalink and m_multicast are set only past the ESP32 check; on other monitors they stay
    // null and so do their accessors.
    m_datalink = boundChoice("activeDatalink",
                             text("/lib/pages/setup/bacnet_form/active_datalink/label"), datalinks);
    addBound(m_datalink, "activeDatalink");

    m_multicast = boundChoice("ipv6MulticastAddress",
                              text("/lib/pages/setup/bacnet_form/ipv6_multicast_address/label"),
                              dropdownOptions(controller.ipv6MulticastOptions));
    addBound(m_multicast, "ipv6MulticastAddress");

    // The baud rate, max master and MAC address fields exist only with the BACNET_MSTP feature,
    // and come after the multicast field.
    if (has(DCONFIG_FEATURE::BACNET_MSTP)) {
        addBound(boundChoice("mstpBaudrate",
                             text("/lib/pages/setup/bacnet_form/bacnet_mstp_baudrate/label"),
                             dropdownOptions(controller.mstpBaudrateOptions)),
                 "mstpBaudrate");
        addText("mstpMaxMaster", "/lib/pages/setup/bacnet_form/mstp_max_master/label",
                "/lib/pages/setup/bacnet_form/mstp_max_master/hint");
        addText("mstpMacAddr", "/lib/pages/setup/bacnet_form/mstp_mac_addr/label",
                "/lib/pages/setup/bacnet_form/mstp_mac_addr/hint");
    }
}
