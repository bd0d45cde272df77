/*
 * Builds a firmware notice for a control whose feature the device lacks, and a wrapper stacking a
 * control above such a notice. FeatureWarning takes the versions from a Device's firmware and its
 * model's feature version; FieldWithHint copies a label notice's text into the control's
 * accessible description.
 */
#include "featurewarning.h"

#include "base/foreigntext.h"
#include "base/messages.h"
#include "labeledfield.h"
#include "net/models.h"

#include <QVBoxLayout>

TextWarning::TextWarning(const QString &current, const QString &target, QWidget *parent)
    : QLabel(noticeText(current, target), parent) {
    // Plain text, so version strings are shown literally and never read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setProperty("role", QStringLiteral("featureWarning"));
}

QString TextWarning::noticeText(const QString &current, const QString &target) {
    return msg(QStringLiteral("/common/warning/not_supported_please_upgrade"),
               {{QStringLiteral("target"), target}, {QStringLiteral("current"), current}});
}

FeatureWarning::FeatureWarning(const Device &device, DCONFIG_FEATURE feature, QWidget *parent)
    : TextWarning(quoteForeign(device.dfwv), getFeatureVersion(feature, device.dmodel), parent) {}

FieldWithHint::FieldWithHint(QWidget *control, QWidget *notice, QWidget *parent)
    : QWidget(parent)
    , m_control(control)
    , m_notice(notice) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(control);
    if (notice) {
        layout->addWidget(notice);
        // The description goes on the input itself, where a screen reader looks.
        QWidget *target = control;
        if (auto *field = qobject_cast<LabeledField *>(control))
            target = field->input();
        // Only a QLabel notice gives a description, and its text is copied once: changing the
        // label later leaves the description unchanged.
        if (auto *label = qobject_cast<QLabel *>(notice))
            target->setAccessibleDescription(label->text());
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}
