#pragma once

#include "base/device_support.h"
#include "config/setupcontroller.h"
#include "net/models.h"
#include "widgets/formfield.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class CertificateField;
class KeyField;
class PasswordField;
class QLabel;
class QVBoxLayout;
struct Setting;

// One section of the Configure page (Wi-Fi, Ethernet, NTP, ...): a view of the configuration
// model (config/setting.h). A section owns no configuration and decides nothing a headless run
// would need: it lays out its controls in the page's order, binds each to its setting, writes
// what is chosen or typed into the controller as the setting says (choices at once, text as
// typed or on save), shows the model's messages under the fields, and shows or hides each row
// as the model says the setting takes part.
//
// `validate()` and `save()` reach only the fields shown now: a hidden control neither fails
// nor writes, so its field keeps the value it had.
class SetupSection : public QWidget {
    Q_OBJECT

public:
    SetupSection(SetupController &controller, const Device &device, QWidget *parent = nullptr);

    // Runs the check of every field shown now and puts each message under its field; true when
    // all pass.
    virtual bool validate();
    // Every field shown now writes its value into the controller by its on-save rule.
    virtual void save();
    // The first field, top to bottom, whose last check failed; none when all passed.
    QWidget *firstInvalid() const;

    // The fields shown now, top to bottom.
    QList<FormField *> shownFields() const;

protected:
    bool has(DCONFIG_FEATURE feature) const { return m_device.hasDconfigFeature(feature); }
    // The model's declaration of the setting `key`.
    static const Setting &setting(const char *key);
    // Whether the control of `key` can be edited on this monitor.
    bool editable(const char *key) const;

    // Controls bound to a setting. Each shows the controller's value, writes back as the
    // setting says, and checks with the model (a disabled control is never checked and never
    // saves: its value goes back as the monitor reported it).
    TextField *boundText(const char *key, const QString &label, const QString &hint = {});
    // `options` as the drop-down shows them; a value the controller holds that is not among
    // them is shown after them under its name, and fails the check.
    DropdownField *boundChoice(const char *key, const QString &label,
                               DropdownField::Options options);
    PasswordField *boundPassword(const char *key, const QString &label);
    KeyField *boundKey(const char *key, const QString &label);
    CertificateField *boundCertificate(const char *key, const QString &label);
    // Writes `value` into the setting `key` at once (a choice, a check box) and shows or hides
    // what depends on it.
    void write(const char *key, const StoredValue &value);

    // Appends a heading, a field or any other widget to the section's column. Fields are
    // tracked for checking and saving.
    QLabel *addHeading(const QString &text);
    template <typename Widget> Widget *add(Widget *widget) {
        addWidget(widget);
        return widget;
    }
    void addWidget(QWidget *widget);
    // Appends `control`, bound to `key`: with the upgrade notice under it when the monitor's
    // firmware disables it, shown while the setting takes part. Returns the row.
    QWidget *addBound(QWidget *control, const char *key);
    // Shows `row` (appended elsewhere) while the setting `key` takes part.
    void bindRow(QWidget *row, const char *key);
    // Marks a widget appended elsewhere (inside a row) as one of the section's fields.
    void track(FormField *field);

    // Shows or hides every bound row as the model says now.
    void refresh();
    // Shows or hides a row; a hidden row's fields take no part in checking and saving.
    static void setShown(QWidget *row, bool shown);

    SetupController &m_controller;
    const Device m_device;

private:
    struct Bound {
        QPointer<QWidget> row;
        const Setting *setting;
    };

    QVBoxLayout *m_column;
    QList<QPointer<FormField>> m_fields;
    QList<Bound> m_bound;
};
