#include "ntpform.h"

#include "base/messages.h"
#include "base/validators.h"
#include "setupcontroller.h"
#include "setupfields.h"
#include "widgets/checkboxtext.h"
#include "widgets/featurewarning.h"
#include "widgets/formfield.h"

#include <QLabel>

namespace {

QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

NTPForm::NTPForm(SetupController &controller, const Device &device, QWidget *parent)
    : SetupSection(controller, device, parent)
    , m_hostnameShown(controller.ntpHostname.trimmed()) {
    setObjectName(QStringLiteral("ntpForm"));
    addHeading(text("/lib/pages/setup/ntp_form/title"));

    const bool ntp = has(DCONFIG_FEATURE::NTP);
    const bool dhcpCapable = ntp && has(DCONFIG_FEATURE::NTP_DHCP_ENABLE);

    // The host name is saved as typed, blanks included; only whether it is blank decides
    // between the DHCP box and the port.
    m_hostname = new TextField(
        text("/lib/pages/setup/ntp_form/hostname/label"), controller.ntpHostname,
        text("/lib/pages/setup/ntp_form/hostname/hint"),
        {.onChanged =
             [this](const QString &typed) {
                 const QString shown = typed.trimmed();
                 if (shown != m_hostnameShown) {
                     m_hostnameShown = shown;
                     updateShown();
                 }
             },
         .onSaved = [this](const QString &typed) { m_controller.ntpHostname = typed; }},
        ntp);
    addGated(m_hostname, DCONFIG_FEATURE::NTP);

    m_dhcp = new CheckboxText(
        controller.ntpDhcpEnabled, text("/lib/pages/setup/ntp_form/dhcp_enable/label"),
        [this](bool enabled) { m_controller.ntpDhcpEnabled = enabled; }, dhcpCapable);
    m_dhcpRow = add(new FieldWithHint(
        m_dhcp,
        dhcpCapable ? nullptr : new FeatureWarning(device, DCONFIG_FEATURE::NTP_DHCP_ENABLE)));

    // The port check reads the text shown even while the field is disabled.
    m_port = new TextField(text("/lib/pages/setup/ntp_form/port/label"),
                           QString::number(controller.ntpPort), {},
                           {.onSaved =
                                [this](const QString &typed) {
                                    if (const auto port = parseInteger(typed))
                                        m_controller.ntpPort = *port;
                                },
                            .check = portCheck,
                            .checkWhenDisabled = true,
                            .digitsOnly = true},
                           ntp);
    m_portRow = addGated(m_port, DCONFIG_FEATURE::NTP);

    m_warning = add(new QLabel(text("/lib/pages/setup/ntp_form/warning")));
    m_warning->setObjectName(QStringLiteral("ntpWarning"));
    m_warning->setTextFormat(Qt::PlainText);
    m_warning->setWordWrap(true);
    m_warning->setProperty("role", QStringLiteral("dangerNote"));

    updateShown();
}

void NTPForm::updateShown() {
    const bool named = !m_hostnameShown.isEmpty();
    setShown(m_dhcpRow, !named);
    setShown(m_portRow, named);
    setShown(m_warning, named);
}
