/*
 * Keeps one process-wide PlatformServices pointer, null until install() sets it and returned as is
 * by instance().
 */
#include "platform.h"

namespace {
PlatformServices *installed = nullptr;
}

PlatformServices *PlatformServices::instance() {
    return installed;
}

void PlatformServices::install(PlatformServices *services) {
    installed = services;
}
