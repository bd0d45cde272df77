#include "proxyform.h"

#include "base/messages.h"
#include "base/validators.h"
#include "setupcontroller.h"
#include "setupfields.h"
#include "widgets/formfield.h"
#include "widgets/secretfields.h"

namespace {

QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

ProxyForm::ProxyForm(SetupController &controller, const Device &device, QWidget *parent)
    : SetupSection(controller, device, parent)
    , m_hostShown(controller.proxyHostname) {
    setObjectName(QStringLiteral("proxyForm"));
    addHeading(text("/lib/pages/setup/proxy_form/title"));

    // Without the feature all three controls are disabled, each with the upgrade notice; what
    // they hold goes back unchanged.
    const bool proxy = has(DCONFIG_FEATURE::PROXY);

    m_hostname =
        new TextField(text("/lib/pages/setup/proxy_form/hostname/label"), controller.proxyHostname,
                      text("/lib/pages/setup/proxy_form/hostname/hint"),
                      {.onChanged =
                           [this](const QString &typed) {
                               if (typed != m_hostShown) {
                                   const bool wasShown = !m_hostShown.isEmpty();
                                   m_hostShown = typed;
                                   if (wasShown != !typed.isEmpty())
                                       updateShown();
                               }
                           },
                       .onSaved =
                           [this](const QString &typed) {
                               m_controller.proxyHostname = typed;
                               m_hostShown = typed;
                           }},
                      proxy);
    addGated(m_hostname, DCONFIG_FEATURE::PROXY);

    // The port check reads the text shown even while the field is disabled.
    m_port = new TextField(text("/lib/pages/setup/proxy_form/port/label"),
                           showIfNotZero(controller.proxyPort), {},
                           {.onSaved =
                                [this](const QString &typed) {
                                    if (const auto port = parseInteger(typed))
                                        m_controller.proxyPort = *port;
                                },
                            .check = portCheck,
                            .checkWhenDisabled = true,
                            .digitsOnly = true},
                           proxy);
    m_portRow = addGated(m_port, DCONFIG_FEATURE::PROXY);

    m_certificate = new CertificateField(
        controller.proxyCertificate, text("/lib/pages/setup/proxy_form/certificate/label"),
        [this](const QString &typed) { m_controller.proxyCertificate = typed; }, {}, false, proxy);
    m_certificateRow = addGated(m_certificate, DCONFIG_FEATURE::PROXY);

    updateShown();
}

void ProxyForm::updateShown() {
    const bool named = !m_hostShown.isEmpty();
    setShown(m_portRow, named);
    setShown(m_certificateRow, named);
}
