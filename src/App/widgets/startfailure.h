#pragma once

#include <QString>

#include <memory>

class QMessageBox;

// Whether the toolkit runs on a display a user looks at (not offscreen or a minimal platform),
// so that a message box would be seen.
bool hasVisibleDisplay();

// The message box for a start that failed: `error` says what went wrong (naming the file), and
// when the local store in `storeDirectory` could not be read, what to do: move the file aside.
// An empty `storeDirectory` means the failure was not the store's.
std::unique_ptr<QMessageBox> startFailureBox(const QString &error, const QString &storeDirectory);
