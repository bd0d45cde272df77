/*
 * Builds the Ethernet part of the setup page on top of SetupSection: a heading, a network-type
 * drop-down whose options come from the controller, four static-address text fields and a
 * plain-text warning. Each field is made with a setting key and then added under that same key.
 * The warning has no key of its own.
 */
#include "ethernetform.h"

#include "base/messages.h"
#include "setupfields.h"

#include <QLabel>

namespace {

// Turns a Latin-1 literal key into the translated message text.
QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

EthernetForm::EthernetForm(SetupController &controller, const Device &device, QWidget *parent)
    : SetupSection(controller, device, parent) {
    setObjectName(QStringLiteral("ethernetForm"));
    addHeading(text("/common/ethernet"));

    m_networkType =
        boundChoice("ethernetDhcp", text("/lib/pages/setup/ethernet_form/network_type/label"),
                    dropdownOptions(controller.networkTypeOptions));
    addBound(m_networkType, "ethernetDhcp");

    // Address and mask are stored as typed; gateway and DNS may stay empty, which the monitor
    // reads as "none" in the form "0.0.0.0".
    addBound(
        boundText("ethernetStaticIp", text("/common/static/ip"), QStringLiteral("192.168.0.20")),
        "ethernetStaticIp");
    addBound(boundText("ethernetStaticSubmask", text("/common/static/submask"),
                       QStringLiteral("255.255.255.0")),
             "ethernetStaticSubmask");
    addBound(boundText("ethernetStaticGateway", text("/common/static/gateway"),
                       QStringLiteral("192.168.0.1")),
             "ethernetStaticGateway");
    addBound(boundText("ethernetStaticDns", text("/common/static/dns"), QStringLiteral("8.8.8.8")),
             "ethernetStaticDns");

    m_warning = add(new QLabel(text("/common/warning/ethernet/static_config_warning")));
    m_warning->setObjectName(QStringLiteral("ethernetWarning"));
    m_warning->setTextFormat(Qt::PlainText);
    m_warning->setWordWrap(true);
    m_warning->setProperty("role", QStringLiteral("dangerNote"));
    // The warning has no setting, so its row is tied to the static IP setting and is handled as
    // part of that row.
    bindRow(m_warning, "ethernetStaticIp");
}
