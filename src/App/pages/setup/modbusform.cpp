/*
 * Builds the Modbus part of the setup page: address, baud rate and parity fields, then an AQI
 * heading, a standard drop-down and five pollutant check boxes. Each widget is made with its
 * setting key and added under that same key. The check boxes write their tick straight to the
 * controller through write().
 */
#include "modbusform.h"

#include "base/messages.h"
#include "setupfields.h"
#include "widgets/checkboxtext.h"
#include "widgets/formfield.h"

#include <QLabel>

namespace {

QString text(const char *key) {
    return msg(QString::fromLatin1(key));
}

} // namespace

ModbusForm::ModbusForm(SetupController &controller, const Device &device, QWidget *parent)
    : SetupSection(controller, device, parent) {
    setObjectName(QStringLiteral("modbusForm"));
    addHeading(text("/lib/pages/setup/modbus_form/modbus"));

    // Typing reads the address leniently ("007" switches Modbus on); the check on save is
    // strict.
    m_address =
        boundText("modbusAddress", text("/lib/pages/setup/modbus_form/modbus/address/label"),
                  text("/lib/pages/setup/modbus_form/modbus/address/hint"));
    addBound(m_address, "modbusAddress");

    m_rate = boundChoice("modbusRate", text("/lib/pages/setup/modbus_form/modbus/rate/label"),
                         dropdownOptions(controller.modbusRateOptions));
    addBound(m_rate, "modbusRate");
    m_parity = boundChoice("modbusParity", text("/lib/pages/setup/modbus_form/modbus/parity/label"),
                           dropdownOptions(controller.modbusParityOptions));
    addBound(m_parity, "modbusParity");

    // The heading is tied to the aqiStandard setting, so it goes with that row rather than
    // standing alone.
    bindRow(addHeading(text("/lib/pages/setup/aqi_form/title")), "aqiStandard");
    DropdownField::Options standards;
    // Labels are upper-cased for display; the values stay as the controller gives them.
    for (const SetupOption &option : controller.aqiStandardOptions)
        standards.append({option.label.toUpper(), option.value});
    m_aqiStandard =
        boundChoice("aqiStandard", text("/lib/pages/setup/aqi_form/aqi_standard/label"), standards);
    addBound(m_aqiStandard, "aqiStandard");

    // Each key is a string literal, so the captured pointer stays valid for as long as the box
    // exists. The label is shown as given, not looked up as a message. Boxes are appended in call
    // order, which is the order pollutantBoxes() returns.
    const auto addPollutant = [this](const char *key, const char *label, bool value) {
        auto *box = new CheckboxText(value, QString::fromLatin1(label),
                                     [this, key](bool ticked) { write(key, ticked); });
        addBound(box, key);
        m_pollutants.append(box);
    };
    addPollutant("pm25AqiEnabled", "PM2.5", controller.pm25AqiEnabled);
    addPollutant("tvocAqiEnabled", "TVOC", controller.tvocAqiEnabled);
    addPollutant("coAqiEnabled", "CO", controller.coAqiEnabled);
    addPollutant("co2AqiEnabled", "CO2", controller.co2AqiEnabled);
    addPollutant("hchoAqiEnabled", "HCHO", controller.hchoAqiEnabled);
}
