/*
 * An application-wide event filter turns an unmodified Return or Enter press on a focused, enabled
 * push or tool button outside any dialog into a click, and consumes that press. installButtonKeys
 * tags the filter with an object name and looks for it among the application's direct children, so
 * a second call installs nothing.
 */
#include "buttonkeys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace {

class ButtonKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad modifier is masked out, so keypad Enter counts while Ctrl+Return does not.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button ||
            !(qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button)))
            return false;
        if (!button->hasFocus() || !button->isEnabled())
            return false;
        // Any dialog among the ancestors lets the key through to the dialog.
        for (QWidget *widget = button; widget; widget = widget->parentWidget()) {
            if (qobject_cast<QDialog *>(widget))
                return false;
        }
        // A held key presses once.
        if (!key->isAutoRepeat())
            button->click();
        // Auto-repeated presses are consumed as well, so holding the key neither clicks again nor
        // reaches other handlers.
        return true;
    }
};

} // namespace

void installButtonKeys(QApplication &app) {
    const QString name = QStringLiteral("buttonKeys");
    if (app.findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new ButtonKeys(&app);
    filter->setObjectName(name);
    app.installEventFilter(filter);
}
