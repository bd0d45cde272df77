#pragma once

#include "setupsection.h"

class TextField;

// The Information section: the name under which the monitor is kept in this laptop's history.
// The name never reaches the monitor.
class ProjectForm : public SetupSection {
    Q_OBJECT

public:
    ProjectForm(SetupController &controller, const Device &device, QWidget *parent = nullptr);

    TextField *deviceField() const { return m_device; }

private:
    TextField *m_device;
};
