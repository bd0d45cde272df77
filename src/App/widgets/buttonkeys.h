#pragma once

class QApplication;

// Enter and Return press the focused push button or tool button, as Space does, wherever the
// button is not in a dialog; in a dialog they keep the dialog's meaning (its default button).
// Installed once for the whole application; installing it again changes nothing.
void installButtonKeys(QApplication &app);
