#pragma once

#include "net/models.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class DeviceLink;
class Store;

// What a save does once every check has passed, for the Configure page and the batch mode
// alike: sends `config` to the monitor (without the members its firmware does not take), then
// records the monitor in the history under `project` and `name`. Whatever fails is thrown;
// when sending fails nothing is recorded. The access point is switched off by the caller.
//
// `running` is asked once the monitor has answered: false (the application is ending, the
// store may be gone) stops before the history is touched, and the result is false.
QCoro::Task<bool> sendConfiguration(const DeviceLink &link, Store &store, Device device,
                                    Dconfig config, QString project, QString name,
                                    std::function<bool()> running = {});
