#include "proxyform.h"

#include "base/messages.h"
#include "setupfields.h"
#include "widgets/formfield.h"
#include "widgets/secretfields.h"

namespace {

QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

ProxyForm::ProxyForm(SetupController &controller, const Device &device, QWidget *parent)
    : SetupSection(controller, device, parent) {
    setObjectName(QStringLiteral("proxyForm"));
    addHeading(text("/lib/pages/setup/proxy_form/title"));

    // Without the feature all three controls are disabled, each with the upgrade notice; what
    // they hold goes back unchanged, unchecked.
    m_hostname = boundText("proxyHostname", text("/lib/pages/setup/proxy_form/hostname/label"),
                           text("/lib/pages/setup/proxy_form/hostname/hint"));
    addBound(m_hostname, "proxyHostname");
    m_port = boundText("proxyPort", text("/lib/pages/setup/proxy_form/port/label"));
    addBound(m_port, "proxyPort");
    m_certificate =
        boundCertificate("proxyCertificate", text("/lib/pages/setup/proxy_form/certificate/label"));
    addBound(m_certificate, "proxyCertificate");
}
