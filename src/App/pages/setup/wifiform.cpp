/*
 * Builds the Wi-Fi section of the setup page under a heading. Each field is made by one of
 * SetupSection's bound helpers for a controller setting key and registered with addBound under
 * that same key. The five fields kept in members are the ones the class hands out through its
 * accessors; the username, certificate, key and static-address fields are only added.
 */
#include "wifiform.h"

#include "base/messages.h"
#include "setupfields.h"
#include "widgets/checkboxtext.h"
#include "widgets/featurewarning.h"
#include "widgets/formfield.h"
#include "widgets/secretfields.h"

namespace {

// Keys here are ASCII literals, so the Latin-1 conversion keeps them exact before the message
// lookup.
QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

WifiForm::WifiForm(SetupController &controller, const Device &device, QWidget *parent)
    : SetupSection(controller, device, parent) {
    setObjectName(QStringLiteral("wifiForm"));
    addHeading(text("/common/wifi"));

    // Ticked means off.
    m_disable = new CheckboxText(
        !controller.wifiEnabled, text("/lib/pages/setup/wifi_form/disabled/label"),
        [this](bool off) { write("wifiEnabled", !off); }, editable("wifiEnabled"));
    // The box starts from the inverse of controller.wifiEnabled and writes the inverse back, yet
    // it is registered under the same "wifiEnabled" key as the setting it flips.
    addBound(m_disable, "wifiEnabled");

    // The SSID field passes a second translated text, the hint, in addition to its label.
    m_ssid = boundText("wifiSsid", text("/lib/pages/setup/wifi_form/ssid/label"),
                       text("/lib/pages/setup/wifi_form/ssid/hint"));
    addBound(m_ssid, "wifiSsid");

    // The dropdown's choices come from the controller's wifiSecurityOptions list rather than being
    // fixed here.
    m_security = boundChoice("wifiSecurity", text("/lib/pages/setup/wifi_form/security/label"),
                             dropdownOptions(controller.wifiSecurityOptions));
    addBound(m_security, "wifiSecurity");

    // WPA2 Enterprise: username, password, certificate, key; for the other securities the
    // password alone, in the same place.
    addBound(boundText("wifiUsername", text("/lib/pages/setup/wifi_form/username/label")),
             "wifiUsername");
    // Kept in a member so that passwordField() can return it; the certificate and key fields below
    // are not kept.
    m_password = boundPassword("wifiPassword", text("/lib/pages/setup/wifi_form/password/label"));
    addBound(m_password, "wifiPassword");
    addBound(boundCertificate("wifiCertificate", text("/lib/pages/setup/wifi_form/crt/label")),
             "wifiCertificate");
    addBound(boundKey("wifiKey", text("/lib/pages/setup/wifi_form/key/label")), "wifiKey");

    // The network type choice is bound to the "wifiDhcp" key, with choices taken from
    // controller.networkTypeOptions.
    m_networkType = boundChoice("wifiDhcp", text("/lib/pages/setup/wifi_form/network_type/label"),
                                dropdownOptions(controller.networkTypeOptions));
    addBound(m_networkType, "wifiDhcp");

    // The three static-address fields share the /common/static labels and each passes a sample
    // address as the extra text argument.
    addBound(boundText("wifiStaticIp", text("/common/static/ip"), QStringLiteral("192.168.0.20")),
             "wifiStaticIp");
    addBound(boundText("wifiStaticSubmask", text("/common/static/submask"),
                       QStringLiteral("255.255.255.0")),
             "wifiStaticSubmask");
    addBound(boundText("wifiStaticGateway", text("/common/static/gateway"),
                       QStringLiteral("192.168.0.1")),
             "wifiStaticGateway");
    // Without the feature there is no DNS field at all, not even a disabled one.
    if (has(DCONFIG_FEATURE::WIFI_STATIC_DNS))
        addBound(boundText("wifiStaticDns", text("/common/static/dns"), QStringLiteral("8.8.8.8")),
                 "wifiStaticDns");
}
