/*
 * Lays out one settings section as a vertical column of controls, each bound to a setting of the
 * configuration model. The bound* helpers build a control from the controller's current value,
 * attach rules that write back through setValue, and check through checkValue. addBound and
 * bindRow record rows against settings so that refresh can show or hide them by applies() after
 * every immediate write. validate, save and firstInvalid all walk shownFields, so only fields not
 * explicitly hidden under the section take part.
 */
#include "setupsection.h"

#include "config/checks.h"
#include "config/setting.h"
#include "widgets/featurewarning.h"
#include "widgets/secretfields.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// Only bool, qint64, double and QString alternatives become a QVariant; any other alternative
// gives an invalid QVariant, which boundChoice reads as "no value".
QVariant toVariant(const StoredValue &value) {
    return std::visit(
        [](const auto &v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, qint64> ||
                          std::is_same_v<T, double> || std::is_same_v<T, QString>)
                return QVariant::fromValue(v);
            else
                return QVariant();
        },
        value);
}

// Hidden on purpose, as opposed to not shown yet because the page is not on screen.
bool hiddenByOwner(const QWidget *widget) {
    // isHidden alone is also true for a widget that was never shown because its page is off
    // screen; WA_WState_ExplicitShowHide is set only once show, hide or setVisible was called on
    // it.
    return widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

} // namespace

SetupSection::SetupSection(SetupController &controller, const Device &device, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_device(device)
    , m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    // The section takes its preferred height and no more, so sections stack in the page column
    // instead of sharing out spare height.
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

// Relies on the messages left by the last validate; fields come in the order they were tracked,
// which is their order in the column.
QWidget *SetupSection::firstInvalid() const {
    for (FormField *field : shownFields()) {
        if (!field->errorText().isEmpty())
            return field;
    }
    return nullptr;
}

QList<FormField *> SetupSection::shownFields() const {
    QList<FormField *> shown;
    // Entries for deleted fields are null QPointers and are skipped.
    for (const QPointer<FormField> &field : m_fields) {
        if (!field)
            continue;
        bool visible = true;
        // The walk stops at the section, so a section or page that is merely off screen does not
        // drop its fields; any explicitly hidden row between the field and the section does.
        for (const QWidget *widget = field; widget && widget != this;
             widget = widget->parentWidget())
            visible = visible && !hiddenByOwner(widget);
        if (visible)
            shown.append(field);
    }
    return shown;
}

const Setting &SetupSection::setting(const char *key) {
    const Setting *found = findSetting(QString::fromLatin1(key));
    // The key must name a declared setting; the assertion message is the key itself.
    Q_ASSERT_X(found, "SetupSection", key);
    return *found;
}

bool SetupSection::editable(const char *key) const {
    return isEditable(setting(key), m_device);
}

TextField *SetupSection::boundText(const char *key, const QString &label, const QString &hint) {
    const Setting &bound = setting(key);
    Q_ASSERT(bound.text);
    TextField::Rules rules;
    // With a typing parser, each keystroke that parses is written at once; text that does not
    // parse leaves the controller's value as it was, but dependent rows are still re-evaluated.
    if (bound.followsTyping && bound.text->typing) {
        rules.onChanged = [this, &bound](const QString &typed) {
            if (const std::optional<StoredValue> value = bound.text->typing(typed))
                setValue(m_controller, bound, *value);
            refresh();
        };
    }
    rules.onSaved = [this, &bound](const QString &typed) {
        // Text that readText cannot turn into a value writes nothing on save.
        if (const std::optional<StoredValue> value = readText(bound, typed))
            setValue(m_controller, bound, savedValue(bound, *value));
    };
    rules.check = [this, &bound](const QString &typed) {
        const std::optional<StoredValue> value = readText(bound, typed);
        // Unreadable text fails with invalidValue before the model's check is reached.
        return value ? checkValue(bound, m_controller, *value) : invalidValue;
    };
    // Integer settings accept digits only in their text field.
    rules.digitsOnly = typeOf(bound) == ValueType::Int;
    return new TextField(label, textOf(bound, valueOf(m_controller, bound)), hint, std::move(rules),
                         isEditable(bound, m_device));
}

DropdownField *SetupSection::boundChoice(const char *key, const QString &label,
                                         DropdownField::Options options) {
    const Setting &bound = setting(key);
    StoredValue current = valueOf(m_controller, bound);
    QVariant shown = toVariant(current);
    // No value shows the first choice ("Auto" for no preferred connection).
    if (!shown.isValid() && !options.isEmpty())
        shown = options.first().second;
    bool offered = false;
    // Both sides go through fromVariant so that the comparison is made on the setting's stored
    // type rather than on raw QVariants.
    for (const auto &[text, value] : std::as_const(options))
        offered = offered || fromVariant(bound, value) == fromVariant(bound, shown);
    // For example, if the controller holds a value missing from the options, it is appended last
    // under valueName's text; the header notes that it then fails the check.
    if (!offered && shown.isValid())
        options.append({valueName(bound, m_controller, current), shown});
    auto *field = new DropdownField(
        label, options, shown,
        [this, &bound](const QVariant &value) {
            setValue(m_controller, bound, fromVariant(bound, value));
            refresh();
        },
        [this, &bound](const QVariant &value) {
            // The on-save rule writes only when the control can be edited, so a disabled drop-down
            // leaves the reported value in the controller.
            if (isEditable(bound, m_device))
                setValue(m_controller, bound, fromVariant(bound, value));
        },
        isEditable(bound, m_device));
    field->setCheck([this, &bound, field] {
        return checkValue(bound, m_controller, fromVariant(bound, field->value()));
    });
    return field;
}

PasswordField *SetupSection::boundPassword(const char *key, const QString &label) {
    const Setting &bound = setting(key);
    auto *field = new PasswordField(
        std::get<QString>(valueOf(m_controller, bound)), label,
        [this, &bound](const QString &typed) { setValue(m_controller, bound, typed); }, false,
        isEditable(bound, m_device));
    field->setCheck([this, &bound, field] {
        const QString typed = field->lineEdit()->text();
        // In keep mode, an empty entry is checked as keepSentinel instead of as empty text.
        const QString value = field->isKeepMode() && typed.isEmpty() ? keepSentinel : typed;
        return checkValue(bound, m_controller, value);
    });
    return field;
}

KeyField *SetupSection::boundKey(const char *key, const QString &label) {
    const Setting &bound = setting(key);
    // Shared by the typing handler and the check, so both see keepSentinel for an empty entry in
    // keep mode.
    const auto entered = [](KeyField *field) {
        const QString typed = field->textEdit()->toPlainText();
        return field->isKeepMode() && typed.isEmpty() ? keepSentinel : typed;
    };
    auto *field = new KeyField(
        isEditable(bound, m_device), std::get<QString>(valueOf(m_controller, bound)), label,
        [this, &bound](const QString &typed) { setValue(m_controller, bound, typed); });
    // Live writing is hooked up only when the setting follows typing and the editor is enabled, so
    // a disabled key field never writes while the page is open.
    if (bound.followsTyping && field->textEdit()->isEnabled()) {
        connect(field->textEdit(), &QPlainTextEdit::textChanged, this,
                [this, &bound, field, entered] {
                    setValue(m_controller, bound, entered(field));
                    refresh();
                });
    }
    field->setCheck(
        [this, &bound, field, entered] { return checkValue(bound, m_controller, entered(field)); });
    return field;
}

CertificateField *SetupSection::boundCertificate(const char *key, const QString &label) {
    const Setting &bound = setting(key);
    auto *field = new CertificateField(
        std::get<QString>(valueOf(m_controller, bound)), label,
        [this, &bound](const QString &typed) { setValue(m_controller, bound, typed); }, {}, false,
        isEditable(bound, m_device));
    // Works as in boundKey, but without keep mode: the editor's text is written and checked as it
    // stands.
    if (bound.followsTyping && field->textEdit()->isEnabled()) {
        connect(field->textEdit(), &QPlainTextEdit::textChanged, this, [this, &bound, field] {
            setValue(m_controller, bound, field->textEdit()->toPlainText());
            refresh();
        });
    }
    field->setCheck([this, &bound, field] {
        return checkValue(bound, m_controller, field->textEdit()->toPlainText());
    });
    return field;
}

void SetupSection::write(const char *key, const StoredValue &value) {
    setValue(m_controller, setting(key), value);
    // Re-evaluating after the write lets rows that depend on this setting appear or vanish at
    // once.
    refresh();
}

QLabel *SetupSection::addHeading(const QString &text) {
    auto *heading = new QLabel(text);
    // Plain text, so markup in a message shows literally.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setProperty("role", QStringLiteral("sectionHeading"));
    heading->setAccessibleName(text);
    addWidget(heading);
    return heading;
}

void SetupSection::addWidget(QWidget *widget) {
    m_column->addWidget(widget);
    // Fields are tracked in the order they are appended, which gives shownFields its top-to-bottom
    // order.
    if (auto *field = qobject_cast<FormField *>(widget))
        track(field);
}

QWidget *SetupSection::addBound(QWidget *control, const char *key) {
    const Setting &bound = setting(key);
    QWidget *row = control;
    // A control disabled by firmware that has a gate is wrapped together with its feature notice;
    // the wrapper is the row that gets shown or hidden.
    if (!isEditable(bound, m_device) && bound.gate)
        row = new FieldWithHint(control, new FeatureWarning(m_device, *bound.gate));
    addWidget(row);
    // The control is tracked even when it sits inside a wrapper; track skips a duplicate when
    // addWidget already tracked it directly.
    if (auto *field = qobject_cast<FormField *>(control))
        track(field);
    bindRow(row, key);
    return row;
}

void SetupSection::bindRow(QWidget *row, const char *key) {
    m_bound.append({row, &setting(key)});
    // The row's visibility is set as soon as it is bound, so it starts out right before any write
    // happens.
    setShown(row, applies(setting(key), m_controller));
}

void SetupSection::track(FormField *field) {
    if (!m_fields.contains(field))
        m_fields.append(field);
}

void SetupSection::refresh() {
    for (const Bound &bound : std::as_const(m_bound)) {
        // Rows that have been deleted are skipped.
        if (bound.row)
            setShown(bound.row, applies(*bound.setting, m_controller));
    }
}

// The current state comes from hiddenByOwner rather than isVisible, because isVisible is false for
// everything while the page is off screen; so a fresh row asked to show is left untouched.
void SetupSection::setShown(QWidget *row, bool shown) {
    // Showing what is shown already would only restyle it.
    if (shown != !hiddenByOwner(row))
        row->setVisible(shown);
}
