#include "wifiform.h"

#include "base/messages.h"
#include "setupcontroller.h"
#include "setupfields.h"
#include "widgets/checkboxtext.h"
#include "widgets/featurewarning.h"
#include "widgets/formfield.h"
#include "widgets/secretfields.h"

namespace {

constexpr int maxUsernameLength = 128;

QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

WifiForm::WifiForm(SetupController &controller, const Device &device, QWidget *parent)
    : SetupSection(controller, device, parent)
    , m_wifiOff(!controller.wifiEnabled)
    , m_ssidEntered(!controller.wifiSsid.isEmpty())
    , m_securityValue(controller.wifiSecurity)
    , m_dhcp(controller.wifiDhcp) {
    setObjectName(QStringLiteral("wifiForm"));
    addHeading(text("/common/wifi"));

    const bool canDisable = has(DCONFIG_FEATURE::WIFI_ENABLED);
    m_disable = new CheckboxText(
        m_wifiOff, text("/lib/pages/setup/wifi_form/disabled/label"),
        [this](bool off) {
            m_wifiOff = off;
            m_controller.wifiEnabled = !off;
            updateShown();
        },
        canDisable);
    add(new FieldWithHint(m_disable,
                          canDisable ? nullptr
                                     : new FeatureWarning(device, DCONFIG_FEATURE::WIFI_ENABLED)));

    m_ssid = add(new TextField(
        text("/lib/pages/setup/wifi_form/ssid/label"), controller.wifiSsid,
        text("/lib/pages/setup/wifi_form/ssid/hint"),
        {.onChanged =
             [this](const QString &typed) {
                 m_controller.wifiSsid = typed;
                 if (m_ssidEntered != !typed.isEmpty()) {
                     m_ssidEntered = !typed.isEmpty();
                     updateShown();
                 }
             },
         .onSaved = [this](const QString &typed) { m_controller.wifiSsid = typed.trimmed(); }}));

    m_security = add(new DropdownField(
        text("/lib/pages/setup/wifi_form/security/label"),
        dropdownOptions(controller.wifiSecurityOptions), controller.wifiSecurity,
        [this](const QVariant &value) {
            m_controller.wifiSecurity = value.toString();
            m_securityValue = value.toString();
            updateShown();
        },
        [this](const QVariant &value) { m_controller.wifiSecurity = value.toString(); }));

    // WPA2 Enterprise: username, password, certificate, key; for the other securities the
    // password alone, in the same place.
    const bool enterprise = has(DCONFIG_FEATURE::WIFI_ENTERPISE);
    m_usernameRow = addGated(
        new TextField(
            text("/lib/pages/setup/wifi_form/username/label"), controller.wifiUsername, {},
            {.onSaved = [this](const QString &typed) { m_controller.wifiUsername = typed; },
             .check =
                 [](const QString &typed) {
                     return typed.size() > maxUsernameLength
                                ? QStringLiteral("must be less that 128 characters")
                                : QString();
                 },
             .checkWhenDisabled = true},
            enterprise),
        DCONFIG_FEATURE::WIFI_ENTERPISE);
    m_password = add(new PasswordField(
        controller.wifiPassword, text("/lib/pages/setup/wifi_form/password/label"),
        [this](const QString &typed) { m_controller.wifiPassword = typed; }));
    m_certificateRow =
        addGated(new CertificateField(
                     controller.wifiCertificate, text("/lib/pages/setup/wifi_form/crt/label"),
                     [this](const QString &typed) { m_controller.wifiCertificate = typed; }, {},
                     false, enterprise),
                 DCONFIG_FEATURE::WIFI_ENTERPISE);
    m_keyRow = addGated(
        new KeyField(enterprise, controller.wifiKey, text("/lib/pages/setup/wifi_form/key/label"),
                     [this](const QString &typed) { m_controller.wifiKey = typed; }),
        DCONFIG_FEATURE::WIFI_ENTERPISE);

    m_networkType = add(new DropdownField(text("/lib/pages/setup/wifi_form/network_type/label"),
                                          dropdownOptions(controller.networkTypeOptions),
                                          controller.wifiDhcp, [this](const QVariant &value) {
                                              m_controller.wifiDhcp = value.toBool();
                                              m_dhcp = value.toBool();
                                              updateShown();
                                          }));

    const auto addStatic = [this](const char *label, const char *hint, QString &field) {
        m_staticRows.append(add(
            new TextField(text(label), field, QString::fromLatin1(hint),
                          {.onChanged = [&field](const QString &typed) { field = typed; },
                           .onSaved = [&field](const QString &typed) { field = typed.trimmed(); },
                           .check = ipCheck})));
    };
    addStatic("/common/static/ip", "192.168.0.20", controller.wifiStaticIp);
    addStatic("/common/static/submask", "255.255.255.0", controller.wifiStaticSubmask);
    addStatic("/common/static/gateway", "192.168.0.1", controller.wifiStaticGateway);
    if (has(DCONFIG_FEATURE::WIFI_STATIC_DNS))
        addStatic("/common/static/dns", "8.8.8.8", controller.wifiStaticDns);

    updateShown();
}

void WifiForm::updateShown() {
    const bool on = !m_wifiOff;
    const bool named = on && m_ssidEntered;
    const bool enterprise = m_securityValue == QLatin1String("wpa2_enterprise");
    const bool esp32 = m_device.isESP32();

    setShown(m_ssid, on);
    setShown(m_security, named);
    setShown(m_usernameRow, named && enterprise && esp32);
    setShown(m_password, named && (enterprise ? esp32 : m_securityValue != QLatin1String("none")));
    setShown(m_certificateRow, named && enterprise && esp32);
    setShown(m_keyRow, named && enterprise && esp32);
    setShown(m_networkType, named);
    for (QWidget *row : m_staticRows)
        setShown(row, named && !m_dhcp);
}
