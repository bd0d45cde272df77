#pragma once

#include <QPointer>

#include <functional>

class QMessageBox;
class QWidget;
class SetupFormBuild;

// The Configure page under `window` that holds edits not yet sent to the monitor; none when
// there is no such page.
SetupFormBuild *pageWithUnsavedEdits(QWidget *window);

// Asks, in a dialog over `parent`'s window, whether the unsaved edits of the Configure page may
// go: "Keep editing" (the default, focused) does nothing; "Discard changes" runs `discard`.
// Does not wait for the answer.
QMessageBox *askToDiscardEdits(QWidget *parent, std::function<void()> discard);

// Closing the window that holds `content` (its close button, Alt+F4, the window manager)
// while the Configure page holds unsaved edits asks first; kept, the window stays open with
// the edits. Follows `content` into whatever window it is placed in.
void guardWindowClose(QWidget *content);
