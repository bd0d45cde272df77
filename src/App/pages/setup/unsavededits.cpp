/*
 * Keeps a window from closing while a Configure page under it holds unsaved edits.
 * guardWindowClose attaches a CloseGuard event filter to the content widget and to the top-level
 * window that content currently sits in, and moves the filter when the content changes window.
 * When that window gets a Close event, pageWithUnsavedEdits searches it. If a page has edits, the
 * close is ignored and askToDiscardEdits opens a window-modal question without waiting. Its
 * discard callback closes the window again with m_closing set, so the filter lets that one close
 * through.
 */
#include "unsavededits.h"

#include "base/messages.h"
#include "setupformbuild.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The event filter behind guardWindowClose(): on the content (to follow it into a window) and
// on its window (to catch the close).
class CloseGuard : public QObject {
public:
    // Parented to content, so the guard is deleted along with it. watch() runs at once so that
    // content already inside a window is guarded before any event arrives.
    explicit CloseGuard(QWidget *content)
        : QObject(content)
        , m_content(content) {
        content->installEventFilter(this);
        watch();
    }

protected:
    // ParentChange and Show re-check the window because content can be moved into, or first shown
    // in, a different top-level. Returning true from askBeforeClosing swallows the close.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_content &&
            (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
            watch();
        if (watched == m_window && event->type() == QEvent::Close && !m_closing)
            return askBeforeClosing(static_cast<QCloseEvent *>(event));
        return QObject::eventFilter(watched, event);
    }

private:
    // When content is its own window, m_window equals m_content and no second filter is installed;
    // the content filter already sees that Close.
    void watch() {
        QWidget *window = m_content->window();
        if (window == m_window)
            return;
        if (m_window && m_window != m_content)
            m_window->removeEventFilter(this);
        m_window = window;
        if (m_window != m_content)
            m_window->installEventFilter(this);
    }

    // A repeated close while the question is still up is ignored again instead of opening a second
    // box. m_question, being a QPointer, clears once the box deletes itself.
    bool askBeforeClosing(QCloseEvent *event) {
        if (!pageWithUnsavedEdits(m_window))
            return false;
        event->ignore();
        if (m_question)
            return true;
        // The window is held weakly so the callback does nothing if the window was destroyed while
        // the question was open.
        QPointer<QWidget> window = m_window;
        m_question = askToDiscardEdits(m_window, [this, window] {
            if (!window)
                return;
            // Set only around this close() so the filter passes it through; reset afterwards so
            // later closes are asked about again.
            m_closing = true;
            window->close();
            m_closing = false;
        });
        return true;
    }

    QWidget *m_content;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_question;
    bool m_closing = false;
};

} // namespace

// Returns the first page, in findChildren order, whose hasUnsavedEdits() is true; nullptr for a
// null window or when no page has edits.
SetupFormBuild *pageWithUnsavedEdits(QWidget *window) {
    if (!window)
        return nullptr;
    for (SetupFormBuild *page : window->findChildren<SetupFormBuild *>()) {
        if (page->hasUnsavedEdits())
            return page;
    }
    return nullptr;
}

// `parent` must be non-null because the box is parented to its window. The box deletes itself when
// closed, so the returned pointer is only good until then; CloseGuard keeps it in a QPointer for
// that reason.
QMessageBox *askToDiscardEdits(QWidget *parent, std::function<void()> discard) {
    const QString title = msg(QStringLiteral("/tool/unsaved_edits/title"));
    auto *box = new QMessageBox(QMessageBox::Question, title,
                                msg(QStringLiteral("/tool/unsaved_edits/question")),
                                QMessageBox::NoButton, parent->window());
    box->setObjectName(QStringLiteral("unsavedEditsQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setAccessibleName(title);
    QPushButton *discardButton = box->addButton(msg(QStringLiteral("/tool/unsaved_edits/discard")),
                                                QMessageBox::DestructiveRole);
    discardButton->setObjectName(QStringLiteral("discardEdits"));
    QPushButton *keep =
        box->addButton(msg(QStringLiteral("/tool/unsaved_edits/keep")), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepEdits"));
    // Losing the edits is the step to think twice about: Enter, Escape and the focus keep them.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    // The lambda sees every button click, but only the discard button runs the callback, and an
    // empty std::function is skipped. "Keep editing" and Escape just close the box.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [discardButton, run = std::move(discard)](QAbstractButton *clicked) {
                         if (clicked == discardButton && run)
                             run();
                     });
    box->open();
    // Focus is set after open() because the box has only been shown by then.
    keep->setFocus(Qt::OtherFocusReason);
    return box;
}

void guardWindowClose(QWidget *content) {
    new CloseGuard(content);
}
