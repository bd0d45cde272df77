#include "accessibility.h"

#include "base/messages.h"
#include "pages/diagnose/diagnosewidgets.h"
#include "pages/history/historytable.h"
#include "pages/history/historytableaccessible.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScrollBar>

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
    // A scroll area that takes the keyboard focus (to scroll it) is the page it scrolls, named
    // after it; the bare client area says nothing.
    if (className == QLatin1String("QScrollArea") && object &&
        qstrcmp(object->metaObject()->className(), "QScrollArea") == 0 &&
        static_cast<QWidget *>(object)->focusPolicy() != Qt::NoFocus)
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Pane);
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

// Names every scroll bar by its direction as it is polished: the toolkit leaves them nameless.
class ScrollBarNames : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Polish) {
            if (auto *bar = qobject_cast<QScrollBar *>(watched);
                bar && bar->accessibleName().isEmpty())
                bar->setAccessibleName(msg(bar->orientation() == Qt::Vertical
                                               ? QStringLiteral("/tool/scroll_bar/vertical")
                                               : QStringLiteral("/tool/scroll_bar/horizontal")));
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void installAccessibleInterfaces() {
    static bool named = false;
    if (!named && qApp) {
        named = true;
        qApp->installEventFilter(new ScrollBarNames(qApp));
    }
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
