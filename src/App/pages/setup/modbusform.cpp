#include "modbusform.h"

#include "base/messages.h"
#include "base/validators.h"
#include "setupcontroller.h"
#include "setupfields.h"
#include "widgets/checkboxtext.h"
#include "widgets/formfield.h"

#include <QLabel>

namespace {

constexpr qint64 maxModbusAddress = 255;

QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

// Empty (off), or 1 to 255 written without leading zeros.
QString addressCheck(const QString &typed) {
    if (typed.isEmpty())
        return {};
    const auto address = parsePlainPositive(typed);
    return address && *address <= maxModbusAddress ? QString() : invalidValue;
}

} // namespace

ModbusForm::ModbusForm(SetupController &controller, const Device &device, QWidget *parent)
    : SetupSection(controller, device, parent)
    , m_modbusOn(controller.modbusAddress > 0) {
    setObjectName(QStringLiteral("modbusForm"));
    addHeading(text("/lib/pages/setup/modbus_form/modbus"));

    // Typing reads the address leniently ("007" switches Modbus on); the check on save is
    // strict.
    m_address =
        add(new TextField(text("/lib/pages/setup/modbus_form/modbus/address/label"),
                          showIfNotZero(controller.modbusAddress),
                          text("/lib/pages/setup/modbus_form/modbus/address/hint"),
                          {.onChanged =
                               [this](const QString &typed) {
                                   const auto address = reportedInteger(typed);
                                   const bool on = address && *address > 0;
                                   if (on != m_modbusOn) {
                                       m_modbusOn = on;
                                       updateShown();
                                   }
                               },
                           .onSaved =
                               [this](const QString &typed) {
                                   m_controller.modbusAddress =
                                       typed.isEmpty() ? 0 : parseInteger(typed).value_or(0);
                               },
                           .check = addressCheck,
                           .digitsOnly = true}));

    const auto storeInto = [](qint64 &field) {
        return [&field](const QVariant &value) { field = value.toLongLong(); };
    };
    m_rate = add(new DropdownField(
        text("/lib/pages/setup/modbus_form/modbus/rate/label"),
        dropdownOptions(controller.modbusRateOptions), QVariant::fromValue(controller.modbusRate),
        storeInto(controller.modbusRate), storeInto(controller.modbusRate)));
    m_parity = add(new DropdownField(text("/lib/pages/setup/modbus_form/modbus/parity/label"),
                                     dropdownOptions(controller.modbusParityOptions),
                                     QVariant::fromValue(controller.modbusParity),
                                     storeInto(controller.modbusParity),
                                     storeInto(controller.modbusParity)));

    m_aqiHeading = addHeading(text("/lib/pages/setup/aqi_form/title"));
    DropdownField::Options standards;
    for (const SetupOption &option : controller.aqiStandardOptions)
        standards.append({option.label.toUpper(), option.value});
    m_aqiStandard = add(new DropdownField(
        text("/lib/pages/setup/aqi_form/aqi_standard/label"), standards, controller.aqiStandard,
        [this](const QVariant &value) { m_controller.aqiStandard = value.toString(); }));

    const auto addPollutant = [this](const char *label, bool &field) {
        m_pollutants.append(add(new CheckboxText(field, QString::fromLatin1(label),
                                                 [&field](bool ticked) { field = ticked; })));
    };
    addPollutant("PM2.5", controller.pm25AqiEnabled);
    addPollutant("TVOC", controller.tvocAqiEnabled);
    addPollutant("CO", controller.coAqiEnabled);
    addPollutant("CO2", controller.co2AqiEnabled);
    addPollutant("HCHO", controller.hchoAqiEnabled);

    updateShown();
}

void ModbusForm::updateShown() {
    setShown(m_rate, m_modbusOn);
    setShown(m_parity, m_modbusOn);
    setShown(m_aqiHeading, m_modbusOn);
    setShown(m_aqiStandard, m_modbusOn);
    for (QWidget *box : m_pollutants)
        setShown(box, m_modbusOn);
}
