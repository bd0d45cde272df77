#pragma once

#include <QString>

#include <memory>

class QMessageBox;

// Whether the toolkit runs on a display a user looks at (not offscreen or a minimal platform),
// so that a message box would be seen.
bool hasVisibleDisplay();

// Why the local store could not be used, for what the message box advises.
enum class StoreFailure {
    Unreadable,  // not a store or damaged: it can be moved aside to start with an empty one
    Permissions, // the data is whole, but this user may not read or write it: give the
                 // permissions back; nothing is to be moved
};

// The message box for a start that failed: `error` says what went wrong (naming the file), and
// when the local store in `storeDirectory` could not be used, what to do about it. An empty
// `storeDirectory` means the failure was not the store's.
std::unique_ptr<QMessageBox> startFailureBox(const QString &error, const QString &storeDirectory,
                                             StoreFailure failure = StoreFailure::Unreadable);
