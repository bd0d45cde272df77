/*
 * Builds the NTP part of the setup page: a host name field, a Use DHCP check box, a port field and
 * a plain-text warning. Each is added under its setting key.
 */
#include "ntpform.h"

#include "base/messages.h"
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
    : SetupSection(controller, device, parent) {
    setObjectName(QStringLiteral("ntpForm"));
    addHeading(text("/lib/pages/setup/ntp_form/title"));

    // The host name is shown as stored and followed as typed; only whether it is blank decides
    // between the DHCP box and the port.
    m_hostname = boundText("ntpHostname", text("/lib/pages/setup/ntp_form/hostname/label"),
                           text("/lib/pages/setup/ntp_form/hostname/hint"));
    addBound(m_hostname, "ntpHostname");

    // Starts from the controller's stored flag and writes each tick back under the same key.
    m_dhcp = new CheckboxText(
        controller.ntpDhcpEnabled, text("/lib/pages/setup/ntp_form/dhcp_enable/label"),
        [this](bool enabled) { write("ntpDhcpEnabled", enabled); }, editable("ntpDhcpEnabled"));
    addBound(m_dhcp, "ntpDhcpEnabled");

    m_port = boundText("ntpPort", text("/lib/pages/setup/ntp_form/port/label"));
    addBound(m_port, "ntpPort");

    m_warning = add(new QLabel(text("/lib/pages/setup/ntp_form/warning")));
    m_warning->setObjectName(QStringLiteral("ntpWarning"));
    m_warning->setTextFormat(Qt::PlainText);
    m_warning->setWordWrap(true);
    m_warning->setProperty("role", QStringLiteral("dangerNote"));
    // The warning has no setting of its own; its row is tied to the port setting's row.
    bindRow(m_warning, "ntpPort");
}
