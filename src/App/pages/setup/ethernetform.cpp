#include "ethernetform.h"

#include "base/messages.h"
#include "setupfields.h"

#include <QLabel>

namespace {

QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

EthernetForm::EthernetForm(SetupController &controller, const Device &device, QWidget *parent)
    : SetupSection(controller, device, parent)
    , m_dhcp(controller.ethernetDhcp) {
    setObjectName(QStringLiteral("ethernetForm"));
    addHeading(text("/common/ethernet"));

    m_networkType = add(new DropdownField(
        text("/lib/pages/setup/ethernet_form/network_type/label"),
        dropdownOptions(controller.networkTypeOptions), controller.ethernetDhcp,
        [this](const QVariant &value) {
            m_controller.ethernetDhcp = value.toBool();
            m_dhcp = value.toBool();
            updateShown();
        },
        [this](const QVariant &value) { m_controller.ethernetDhcp = value.toBool(); }));

    // Address and mask are stored as typed; gateway and DNS may stay empty, which the monitor
    // reads as "none" in the form "0.0.0.0".
    const auto addRequired = [this](const char *label, const char *hint, QString &field) {
        m_staticRows.append(
            add(new TextField(text(label), field, QString::fromLatin1(hint),
                              {.onChanged = [&field](const QString &typed) { field = typed; },
                               .onSaved = [&field](const QString &typed) { field = typed; },
                               .check = ipCheck})));
    };
    const auto addOptional = [this](const char *label, const char *hint, QString &field) {
        m_staticRows.append(add(
            new TextField(text(label), field, QString::fromLatin1(hint),
                          {.onChanged = [&field](const QString &typed) { field = typed; },
                           .onSaved =
                               [&field](const QString &typed) {
                                   const QString trimmed = typed.trimmed();
                                   field = trimmed.isEmpty() ? QStringLiteral("0.0.0.0") : trimmed;
                               },
                           .check = optionalIpCheck})));
    };
    addRequired("/common/static/ip", "192.168.0.20", controller.ethernetStaticIp);
    addRequired("/common/static/submask", "255.255.255.0", controller.ethernetStaticSubmask);
    addOptional("/common/static/gateway", "192.168.0.1", controller.ethernetStaticGateway);
    addOptional("/common/static/dns", "8.8.8.8", controller.ethernetStaticDns);

    m_warning = add(new QLabel(text("/common/warning/ethernet/static_config_warning")));
    m_warning->setObjectName(QStringLiteral("ethernetWarning"));
    m_warning->setTextFormat(Qt::PlainText);
    m_warning->setWordWrap(true);
    m_warning->setProperty("role", QStringLiteral("dangerNote"));

    updateShown();
}

void EthernetForm::updateShown() {
    for (QWidget *row : m_staticRows)
        setShown(row, !m_dhcp);
    setShown(m_warning, !m_dhcp);
}
