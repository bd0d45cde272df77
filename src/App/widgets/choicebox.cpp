#include "choicebox.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QListView>
#include <QScreen>
#include <QWheelEvent>

ChoiceBox::ChoiceBox(QWidget *parent)
    : QComboBox(parent) {
    // The wheel reaches the box only while it has focus from a click or Tab, never in passing.
    setFocusPolicy(Qt::StrongFocus);
    // Entries are never wider than the list; a horizontal scroll bar would only take the
    // height of an entry.
    view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view()->setTextElideMode(Qt::ElideRight);
}

void ChoiceBox::showPopup() {
    QComboBox::showPopup();
    // The toolkit sizes the list from item heights it has before the style sheet and the
    // fallback fonts (the Chinese glyphs are taller than Roboto's) are applied, which leaves
    // the list too short: an entry is cut, half hidden behind a scroll arrow. Grow the list to
    // its entries' real heights, keeping it on the screen.
    QAbstractItemView *list = view();
    QWidget *popup = list ? list->parentWidget() : nullptr;
    if (!popup || !popup->isWindow())
        return;
    int needed = 0;
    int rows = 0;
    for (int row = 0; row < count() && rows < maxVisibleItems(); ++row) {
        if (auto *listView = qobject_cast<QListView *>(list);
            listView && listView->isRowHidden(row))
            continue;
        needed += list->sizeHintForRow(row);
        ++rows;
    }
    const int missing = needed - list->viewport()->height();
    if (missing <= 0)
        return;
    QRect geometry = popup->geometry();
    geometry.setHeight(geometry.height() + missing);
    if (const QScreen *shown = popup->screen()) {
        const QRect area = shown->availableGeometry();
        if (geometry.bottom() > area.bottom())
            geometry.moveBottom(area.bottom());
        if (geometry.top() < area.top())
            geometry.setTop(area.top());
    }
    popup->setGeometry(geometry);
    list->scrollTo(list->currentIndex());
}

void ChoiceBox::keyPressEvent(QKeyEvent *event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Alt+Up and Alt+Down open the list, as on every drop-down.
        if (modifiers & Qt::AltModifier)
            break;
        event->ignore();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        event->ignore();
        return;
    default:
        // Typing a letter would jump to the entry that starts with it.
        if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
            event->key() != Qt::Key_Space) {
            event->ignore();
            return;
        }
        break;
    }
    QComboBox::keyPressEvent(event);
}

void ChoiceBox::wheelEvent(QWheelEvent *event) {
    // Left to the page beneath, which scrolls.
    event->ignore();
}
