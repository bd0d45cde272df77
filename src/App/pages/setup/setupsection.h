#pragma once

#include "base/device_support.h"
#include "net/models.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class FormField;
class QLabel;
class QVBoxLayout;
class SetupController;

// One section of the Configure page (Wi-Fi, Ethernet, NTP, ...). A section owns no
// configuration: it builds its controls from the controller's fields, writes choices back at
// once and text on save, and shows or hides its own controls when one of its own observable
// values changes, without touching the rest of the page.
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

    // Appends a heading, a field or any other widget to the section's column. Fields are
    // tracked for checking and saving.
    QLabel *addHeading(const QString &text);
    template <typename Widget> Widget *add(Widget *widget) {
        addWidget(widget);
        return widget;
    }
    void addWidget(QWidget *widget);
    // Appends `field`, with the upgrade notice for `feature` under it when the monitor lacks
    // it, and returns the row that holds both.
    QWidget *addGated(FormField *field, DCONFIG_FEATURE feature);
    // Marks a widget appended elsewhere (inside a row) as one of the section's fields.
    void track(FormField *field);

    // Shows or hides a row; a hidden row's fields take no part in checking and saving.
    static void setShown(QWidget *row, bool shown);

    SetupController &m_controller;
    const Device m_device;

private:
    QVBoxLayout *m_column;
    QList<QPointer<FormField>> m_fields;
};
