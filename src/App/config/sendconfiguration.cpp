/*
 * Awaits the monitor's saving of `config`, sent with the device's model and firmware version, and
 * only after it succeeds records the monitor in the store's device history.
 */
#include "sendconfiguration.h"

#include "db/devices.h"
#include "net/net.h"

QCoro::Task<bool> sendConfiguration(const DeviceLink &link, Store &store, Device device,
                                    Dconfig config, QString project, QString name,
                                    std::function<bool()> running) {
    co_await link.saveDconfig(device.dmodel, device.dfwv, config);
    // An empty `running` is never asked, so a successful send is then always recorded.
    if (running && !running())
        co_return false;
    Devices(store).saveDevice(project, name, device.dudid, device.dmodel, device.dsn, device.dmac,
                              device.dethmac);
    co_return true;
}
