#include "bacnetform.h"

#include "base/crash.h"
#include "base/messages.h"
#include "base/validators.h"
#include "setupcontroller.h"
#include "setupfields.h"
#include "widgets/formfield.h"

namespace {

constexpr qint64 maxInstance = 4194303;
constexpr int maxNameLength = 40;

QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

// Empty (off), or 1 to 4194303 written without leading zeros.
QString instanceCheck(const QString &typed) {
    if (typed.isEmpty())
        return {};
    const auto instance = parsePlainPositive(typed);
    return instance && *instance <= maxInstance ? QString() : invalidValue;
}

QString covCheck(const QString &typed) {
    if (parseDecimal(typed))
        return {};
    reportCrash(QStringLiteral("Invalid decimal number: \"%1\"").arg(typed));
    return invalidValue;
}

} // namespace

BacnetForm::BacnetForm(SetupController &controller, const Device &device, QWidget *parent)
    : SetupSection(controller, device, parent)
    , m_currentInstance(controller.bacnetId)
    , m_currentDatalink(controller.activeDatalink) {
    setObjectName(QStringLiteral("bacnetForm"));
    addHeading(text("/lib/pages/setup/bacnet_form/title"));

    using F = DCONFIG_FEATURE;

    m_id = new TextField(
        text("/lib/pages/setup/bacnet_form/bacnet_id/label"), showIfNotZero(controller.bacnetId),
        text("/lib/pages/setup/bacnet_form/bacnet_id/hint"),
        {.onChanged =
             [this](const QString &typed) {
                 const qint64 instance = parsePlainPositive(typed).value_or(0);
                 const bool switched = (instance > 0) != (m_currentInstance > 0);
                 m_currentInstance = instance;
                 if (switched)
                     updateShown();
             },
         .onSaved =
             [this](const QString &typed) {
                 m_controller.bacnetId = typed.isEmpty() ? 0 : parseInteger(typed).value_or(0);
             },
         .check = instanceCheck,
         .digitsOnly = true},
        has(F::BACNET));
    addGated(m_id, F::BACNET);

    const auto addInteger = [this](const char *label, const char *hint, qint64 &field, qint64 min,
                                   qint64 max, DCONFIG_FEATURE feature) {
        return addGated(
            new TextField(
                text(label), QString::number(field), hint ? text(hint) : QString(),
                {.onSaved =
                     [&field](const QString &typed) {
                         if (const auto value = parseInteger(typed))
                             field = *value;
                     },
                 .check = [min, max](
                              const QString &typed) { return integerRangeCheck(typed, min, max); },
                 .digitsOnly = true},
                has(feature)),
            feature);
    };

    m_instanceRows.append(addInteger("/lib/pages/setup/bacnet_form/bacnet_port/label", nullptr,
                                     controller.bacnetPort, 1, 65535, F::BACNET));
    m_instanceRows.append(addGated(
        new TextField(
            text("/lib/pages/setup/bacnet_form/bacnet_bbmd_ip/label"), controller.bacnetForeignIp,
            text("/lib/pages/setup/bacnet_form/bacnet_bbmd_ip/hint"),
            {.onSaved =
                 [this](const QString &typed) { m_controller.bacnetForeignIp = typed.trimmed(); },
             .check = optionalIpCheck},
            has(F::BACNET_BBMD)),
        F::BACNET_BBMD));
    m_instanceRows.append(addInteger("/lib/pages/setup/bacnet_form/bacnet_bbmd_time/label",
                                     "/lib/pages/setup/bacnet_form/bacnet_bbmd_time/hint",
                                     controller.bacnetBbmdTime, 0, 86400, F::BACNET_BBMD));
    // The length counts the blanks typed; the name is saved without them.
    m_instanceRows.append(addGated(
        new TextField(
            text("/lib/pages/setup/bacnet_form/bacnet_name/label"), controller.bacnetName, {},
            {.onSaved = [this](const QString &typed) { m_controller.bacnetName = typed.trimmed(); },
             .check =
                 [](const QString &typed) {
                     return typed.size() > maxNameLength
                                ? QStringLiteral("should be less or equal to 40 characters.")
                                : QString();
                 }},
            has(F::BACNET_NAME)),
        F::BACNET_NAME));

    const auto addCov = [this](const char *label, double &field) {
        m_instanceRows.append(addGated(new TextField(text(label), showDecimal(field), {},
                                                     {.onSaved =
                                                          [&field](const QString &typed) {
                                                              if (const auto value =
                                                                      parseDecimal(typed))
                                                                  field = *value;
                                                          },
                                                      .check = covCheck},
                                                     has(DCONFIG_FEATURE::BACNET_COV)),
                                       DCONFIG_FEATURE::BACNET_COV));
    };
    addCov("/lib/pages/setup/bacnet_form/bacnet_co2_cov/label", controller.bacnetCo2Cov);
    addCov("/lib/pages/setup/bacnet_form/bacnet_humid_cov/label", controller.bacnetHumidCov);
    addCov("/lib/pages/setup/bacnet_form/bacnet_o3_cov/label", controller.bacnetO3Cov);
    addCov("/lib/pages/setup/bacnet_form/bacnet_pm10_cov/label", controller.bacnetPm10Cov);
    addCov("/lib/pages/setup/bacnet_form/bacnet_pm25_cov/label", controller.bacnetPm25Cov);
    addCov("/lib/pages/setup/bacnet_form/bacnet_sensor0_cov/label",
           controller.bacnetSensor0LifespanCov);
    addCov("/lib/pages/setup/bacnet_form/bacnet_sensor1_cov/label",
           controller.bacnetSensor1LifespanCov);
    addCov("/lib/pages/setup/bacnet_form/bacnet_temp_cov/label", controller.bacnetTempCov);
    addCov("/lib/pages/setup/bacnet_form/bacnet_tvoc_cov/label", controller.bacnetTvocCov);

    // The datalink exists only on ESP32-based hardware.
    if (!device.isESP32()) {
        updateShown();
        return;
    }
    const bool mstp = has(F::BACNET_MSTP);
    // BACnet/IPv6 is offered from the firmware that has it; a monitor that reports it without
    // that firmware still shows it, as the choice it holds, until another is picked.
    SetupOptions datalinks = controller.activeDatalinkOptions;
    if (!has(F::BACNET_IPV6) && controller.activeDatalink != 2)
        datalinks.removeIf(
            [](const SetupOption &option) { return option.value.toLongLong() == 2; });
    m_datalink = new DropdownField(
        text("/lib/pages/setup/bacnet_form/active_datalink/label"), dropdownOptions(datalinks),
        QVariant::fromValue(controller.activeDatalink),
        [this](const QVariant &value) {
            m_controller.activeDatalink = value.toLongLong();
            m_currentDatalink = value.toLongLong();
            updateShown();
        },
        [this](const QVariant &value) { m_controller.activeDatalink = value.toLongLong(); }, mstp);
    m_datalinkRow = addGated(m_datalink, F::BACNET_MSTP);

    const auto storeInto = [](qint64 &field) {
        return [&field](const QVariant &value) { field = value.toLongLong(); };
    };
    m_multicast = add(new DropdownField(
        text("/lib/pages/setup/bacnet_form/ipv6_multicast_address/label"),
        dropdownOptions(controller.ipv6MulticastOptions),
        QVariant::fromValue(controller.ipv6MulticastAddress),
        storeInto(controller.ipv6MulticastAddress), storeInto(controller.ipv6MulticastAddress)));

    if (mstp) {
        m_mstpRows.append(add(new DropdownField(
            text("/lib/pages/setup/bacnet_form/bacnet_mstp_baudrate/label"),
            dropdownOptions(controller.mstpBaudrateOptions),
            QVariant::fromValue(controller.mstpBaudrate), storeInto(controller.mstpBaudrate),
            storeInto(controller.mstpBaudrate))));
        m_mstpRows.append(addInteger("/lib/pages/setup/bacnet_form/mstp_max_master/label",
                                     "/lib/pages/setup/bacnet_form/mstp_max_master/hint",
                                     controller.mstpMaxMaster, 2, 127, F::BACNET_MSTP));
        m_mstpRows.append(addInteger("/lib/pages/setup/bacnet_form/mstp_mac_addr/label",
                                     "/lib/pages/setup/bacnet_form/mstp_mac_addr/hint",
                                     controller.mstpMacAddr, 0, 254, F::BACNET_MSTP));
    }

    updateShown();
}

void BacnetForm::updateShown() {
    const bool on = m_currentInstance > 0;
    for (QWidget *row : m_instanceRows)
        setShown(row, on);
    if (m_multicast)
        setShown(m_multicast, m_currentDatalink == 2);
    for (QWidget *row : m_mstpRows)
        setShown(row, m_currentDatalink == 1);
}
