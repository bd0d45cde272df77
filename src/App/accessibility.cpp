#include "accessibility.h"

#include "pages/diagnose/diagnosewidgets.h"
#include "pages/history/historytable.h"
#include "pages/history/historytableaccessible.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QFrame>
#include <QGuiApplication>

namespace {

// The application as a screen reader announces it: by the name the user sees in the title bar
// and the desktop menu.
class ApplicationAccessible : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString shown = QGuiApplication::applicationDisplayName();
            if (!shown.isEmpty())
                return shown;
        }
        return QAccessibleApplication::text(t);
    }
};

QAccessibleInterface *toolInterfaces(const QString &className, QObject *object) {
    if (object && object == qApp && className == QLatin1String("QApplication"))
        return new ApplicationAccessible;
    if (className == QLatin1String("HistoryTable"))
        return new HistoryTableAccessible(static_cast<HistoryTable *>(object));
    if (className == QLatin1String("CheckMark"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Graphic);
    // A plain frame drawn as a line (not a label or any other kind of frame).
    if (className == QLatin1String("QFrame") && object &&
        qstrcmp(object->metaObject()->className(), "QFrame") == 0) {
        auto *frame = static_cast<QFrame *>(object);
        if (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine)
            return new QAccessibleWidget(frame, QAccessible::Separator);
    }
    return nullptr;
}

} // namespace

void installAccessibleInterfaces() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(toolInterfaces);
    // An application interface made before the factory was there names the application by its
    // folder name; it is made again on the next request.
    if (qApp) {
        QAccessibleInterface *current = QAccessible::queryAccessibleInterface(qApp);
        if (current && !dynamic_cast<ApplicationAccessible *>(current))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
    }
}
