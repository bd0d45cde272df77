/*
 * Builds a critical message box for a failed start, choosing its text by whether the store was at
 * fault and how. Also reports whether there is a visible display to show such a box on. The box is
 * returned unshown and is owned by the caller.
 */
#include "startfailure.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>

bool hasVisibleDisplay() {
    const QString platform = QGuiApplication::platformName();
    // An empty platform name counts as no display, as do offscreen and any platform whose name
    // begins with minimal.
    return !platform.isEmpty() && platform != QLatin1String("offscreen") &&
           !platform.startsWith(QLatin1String("minimal"));
}

std::unique_ptr<QMessageBox> startFailureBox(const QString &error, const QString &storeDirectory,
                                             StoreFailure failure) {
    auto box = std::make_unique<QMessageBox>();
    box->setIcon(QMessageBox::Critical);
    box->setWindowTitle(QStringLiteral("Norvessa Enterprise Configuration"));
    box->setTextFormat(Qt::PlainText);
    box->setStandardButtons(QMessageBox::Close);
    // The theme fills buttons with the brand colour; the style's dark icon would not show on it.
    if (QAbstractButton *close = box->button(QMessageBox::Close))
        close->setIcon(QIcon());
    // No store to advise about: only the error, under a plain heading.
    if (storeDirectory.isEmpty()) {
        box->setText(QStringLiteral("The program cannot start."));
        box->setInformativeText(error);
        return box;
    }
    if (failure == StoreFailure::Permissions) {
        // The history and profiles are in there, whole: never advise moving them away.
        box->setText(
            QStringLiteral("The program cannot start: it may not write to its local store."));
        box->setInformativeText(
            error + QStringLiteral("\n\nThe store's files and the folder\n%1\nmust be "
                                   "readable and writable by you. Give them back those "
                                   "permissions (chmod u+rw on a file, u+rwx on the folder; "
                                   "chown when they belong to another user), then start the "
                                   "program again. Nothing was changed in the folder.")
                        .arg(QDir::toNativeSeparators(storeDirectory)));
        return box;
    }
    // Every failure other than Permissions, Unreadable included, gets the advice to move the file
    // aside.
    box->setText(QStringLiteral("The program cannot start: its local store cannot be read."));
    box->setInformativeText(
        error + QStringLiteral("\n\nTo start with an empty store, move that file out of the "
                               "folder\n%1\n(or rename it), then start the program again. The "
                               "file you moved is kept as it is.")
                    .arg(QDir::toNativeSeparators(storeDirectory)));
    return box;
}
