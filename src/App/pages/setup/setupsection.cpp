#include "setupsection.h"

#include "widgets/featurewarning.h"
#include "widgets/formfield.h"

#include <QLabel>
#include <QVBoxLayout>

SetupSection::SetupSection(SetupController &controller, const Device &device, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_device(device)
    , m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

bool SetupSection::validate() {
    bool valid = true;
    for (FormField *field : shownFields())
        valid = field->validate() && valid;
    return valid;
}

void SetupSection::save() {
    for (FormField *field : shownFields())
        field->save();
}

QWidget *SetupSection::firstInvalid() const {
    for (FormField *field : shownFields()) {
        if (!field->errorText().isEmpty())
            return field;
    }
    return nullptr;
}

namespace {

// Hidden on purpose, as opposed to not shown yet because the page is not on screen.
bool hiddenByOwner(const QWidget *widget) {
    return widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

} // namespace

QList<FormField *> SetupSection::shownFields() const {
    QList<FormField *> shown;
    for (const QPointer<FormField> &field : m_fields) {
        if (!field)
            continue;
        bool visible = true;
        for (const QWidget *widget = field; widget && widget != this;
             widget = widget->parentWidget())
            visible = visible && !hiddenByOwner(widget);
        if (visible)
            shown.append(field);
    }
    return shown;
}

QLabel *SetupSection::addHeading(const QString &text) {
    auto *heading = new QLabel(text);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setProperty("role", QStringLiteral("sectionHeading"));
    heading->setAccessibleName(text);
    addWidget(heading);
    return heading;
}

void SetupSection::addWidget(QWidget *widget) {
    m_column->addWidget(widget);
    if (auto *field = qobject_cast<FormField *>(widget))
        track(field);
}

QWidget *SetupSection::addGated(FormField *field, DCONFIG_FEATURE feature) {
    QWidget *notice = has(feature) ? nullptr : new FeatureWarning(m_device, feature);
    auto *row = new FieldWithHint(field, notice);
    addWidget(row);
    track(field);
    return row;
}

void SetupSection::track(FormField *field) {
    if (!m_fields.contains(field))
        m_fields.append(field);
}

void SetupSection::setShown(QWidget *row, bool shown) {
    // Showing what is shown already would only restyle it.
    if (shown != !hiddenByOwner(row))
        row->setVisible(shown);
}
