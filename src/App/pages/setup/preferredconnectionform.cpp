/*
 * Builds the preferred-connection part of the setup page: a heading and one drop-down with three
 * fixed options, added under the preferredConnection key.
 */
#include "preferredconnectionform.h"

#include "base/messages.h"
#include "setupfields.h"

namespace {

QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

PreferredConnectionForm::PreferredConnectionForm(SetupController &controller, const Device &device,
                                                 QWidget *parent)
    : SetupSection(controller, device, parent) {
    setObjectName(QStringLiteral("preferredConnectionForm"));
    addHeading(text("/lib/pages/setup/preferred_connection_form/title"));

    // While the monitor has no preference the drop-down shows "Auto"; saving makes it 0.
    m_interface = boundChoice(
        "preferredConnection", text("/lib/pages/setup/preferred_connection_form/interface/label"),
        {
            {text("/lib/pages/setup/preferred_connection_form/interface/option/auto"), qint64(0)},
            {text("/lib/pages/setup/preferred_connection_form/interface/option/ethernet"),
             qint64(1)},
            {text("/lib/pages/setup/preferred_connection_form/interface/option/wifi"), qint64(2)},
        });
    addBound(m_interface, "preferredConnection");
}
