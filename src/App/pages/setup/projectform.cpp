/*
 * Builds the Information section: one text field bound to the controller's deviceName, with a
 * plain-text note beneath it. The field is added together with its note and tracked like the other
 * fields of a section.
 */
#include "projectform.h"

#include "base/messages.h"
#include "widgets/featurewarning.h"
#include "widgets/formfield.h"

#include <QLabel>

ProjectForm::ProjectForm(SetupController &controller, const Device &device, QWidget *parent)
    : SetupSection(controller, device, parent) {
    setObjectName(QStringLiteral("projectForm"));
    addHeading(msg(QStringLiteral("/common/information")));

    m_device = boundText("deviceName", msg(QStringLiteral("/common/device")),
                         QStringLiteral("Meeting room 1"));

    auto *note = new QLabel(msg(QStringLiteral("/lib/pages/setup/project_form/note_device_name")));
    note->setObjectName(QStringLiteral("deviceNameNote"));
    // Plain text, so the message is never read as markup.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    // Small secondary text, as the upgrade notices under other fields.
    note->setProperty("role", QStringLiteral("featureWarning"));
    add(new FieldWithHint(m_device, note));
    track(m_device);
}
