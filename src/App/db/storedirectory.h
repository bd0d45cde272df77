#pragma once

#include <QString>

class PlatformServices;

// The local store's directory below the platform's per-application data directory. Throws
// StoreError when the platform reports none.
QString storeDirectory(const PlatformServices &services);
