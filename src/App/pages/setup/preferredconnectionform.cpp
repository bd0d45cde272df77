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

    const DropdownField::Options options = {
        {text("/lib/pages/setup/preferred_connection_form/interface/option/auto"), qint64(0)},
        {text("/lib/pages/setup/preferred_connection_form/interface/option/ethernet"), qint64(1)},
        {text("/lib/pages/setup/preferred_connection_form/interface/option/wifi"), qint64(2)},
    };
    const bool enabled = has(DCONFIG_FEATURE::PREFERRED_CONNECTION);
    // While the monitor has no preference the drop-down shows "Auto"; saving makes it 0.
    m_interface = new DropdownField(
        text("/lib/pages/setup/preferred_connection_form/interface/label"), options,
        QVariant::fromValue(controller.preferredConnection.value_or(0)),
        [this](const QVariant &value) { m_controller.preferredConnection = value.toLongLong(); },
        [this](const QVariant &value) { m_controller.preferredConnection = value.toLongLong(); },
        enabled);
    addGated(m_interface, DCONFIG_FEATURE::PREFERRED_CONNECTION);
}
