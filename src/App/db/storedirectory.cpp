/*
 * Finds the local store's folder: a fixed subfolder of the platform's application data directory,
 * failing when the platform reports none.
 */
#include "storedirectory.h"

#include "base/platform.h"
#include "store.h"

#include <QDir>

QString storeDirectory(const PlatformServices &services) {
    const QString base = services.applicationDataDirectory();
    if (base.isEmpty())
        throw StoreError("the platform reports no application data directory");
    return QDir(base).filePath(QStringLiteral("norvessa_configuration_tool"));
}
