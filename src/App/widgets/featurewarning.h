#pragma once

#include "base/device_support.h"

#include <QLabel>
#include <QWidget>

struct Device;

// "This feature is available on firmware version <target> or later. This device has
// <current>." in small text, under a control that is disabled for lack of the feature.
class TextWarning : public QLabel {
    Q_OBJECT

public:
    TextWarning(const QString &current, const QString &target, QWidget *parent = nullptr);

    static QString noticeText(const QString &current, const QString &target);
};

// The same notice for a monitor and a feature: its firmware as current, the version from
// which its model has the feature as target (empty for a model without it).
class FeatureWarning : public TextWarning {
    Q_OBJECT

public:
    FeatureWarning(const Device &device, DCONFIG_FEATURE feature, QWidget *parent = nullptr);
};

// A control with, when given, a notice under it. The control's accessible description names
// the notice, so a screen reader tells why it is disabled.
class FieldWithHint : public QWidget {
    Q_OBJECT

public:
    FieldWithHint(QWidget *control, QWidget *notice = nullptr, QWidget *parent = nullptr);

    QWidget *control() const { return m_control; }
    QWidget *notice() const { return m_notice; }

private:
    QWidget *m_control;
    QWidget *m_notice;
};
