#pragma once

// Driving the Configure tab as a user would: connect, open the tab, find fields by their
// visible labels, type, choose, and press "Configure Device".

#include "appfixture.h"
#include "index.h"
#include "pages/connect/noconnected.h"
#include "pages/connect/noconnectedbutton.h"
#include "pages/setup/saveform.h"
#include "pages/setup/setupcontroller.h"
#include "pages/setup/setupform.h"
#include "pages/setup/setupformbuild.h"
#include "widgets/formfield.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

// Presses Configure on the connection screen and waits for the main screen; then opens the
// Configure tab and returns its loaded form, or none.
inline SetupFormBuild *openConfigure(TestApp &app, int limitMs = 10000) {
    auto *screen = app.currentAs<NoConnected>();
    if (!screen)
        return nullptr;
    QTest::mouseClick(screen->connectButton()->button(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return app.currentAs<Index>() && app.current()->isVisible(); },
                         limitMs))
        return nullptr;
    auto *index = app.currentAs<Index>();
    index->setSelected(Index::ConfigureTab);
    auto *form = qobject_cast<SetupForm *>(index->page(Index::ConfigureTab));
    if (!form || !QTest::qWaitFor([&] { return form->form() != nullptr; }, limitMs))
        return nullptr;
    return form->form();
}

// The form field under `root` whose label reads `label` and that the user can see now; the
// n-th of them (from 0) when several carry the same label.
template <typename Field = FormField>
Field *visibleField(QWidget *root, const QString &label, int n = 0) {
    for (auto *field : root->findChildren<Field *>()) {
        if (field->labelText() == label && field->isVisible() && n-- == 0)
            return field;
    }
    return nullptr;
}

// Types into a single-line field the way a user does: select everything, then the keys.
inline void typeInto(QLineEdit *edit, const QString &text) {
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

// Chooses the option shown as `text` in a drop-down field, as a user does with the list.
inline bool chooseOption(DropdownField *field, const QString &text) {
    const int index = field->comboBox()->findText(text);
    if (index < 0)
        return false;
    field->comboBox()->setCurrentIndex(index);
    Q_EMIT field->comboBox()->activated(index);
    return true;
}

inline void pressSave(SetupFormBuild *form) {
    QTest::mouseClick(form->saveForm()->button(), Qt::LeftButton);
}
