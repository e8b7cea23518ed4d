#include "audio/device_loop.h"

#include <algorithm>

namespace quandor {

void runDeviceLoop(DevicePort& port, DeviceFeed& feed) {
    bool open = false;
    bool everOpened = false;
    DevicePort::Duration retry = deviceFirstRetry;
    for (;;) {
        if (!open) {
            std::string error;
            open = port.open(error);
            if (!everOpened) {
                port.firstTried(open, error);
                if (!open) break; // no device at all: the sink is not made
            } else if (open) {
                feed.countReopen();
            }
            if (open) {
                everOpened = true;
                retry = deviceFirstRetry;
            } else {
                if (port.stopWithin(retry)) break;
                retry = std::min<DevicePort::Duration>(2 * retry, deviceLongestRetry);
                continue;
            }
        }
        if (port.stopWithin(deviceStatusEvery)) break;
        if (port.lost()) {
            // Lost (the server went away): the machine plays on, its frames
            // dropped and counted, until a new device opens.
            port.close();
            open = false;
            if (port.stopWithin(deviceFirstRetry)) break;
        }
    }
    if (open) port.close();
}

} // namespace quandor
