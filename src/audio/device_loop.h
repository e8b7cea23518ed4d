// The sink's device thread in its own terms: open the device, poll it while
// it plays, and reopen a lost one with a back-off while the machine plays on.
// What a device is and how the thread waits come from a DevicePort: SDL and
// the sink's own stop signal in the SDL sink, a script in the tests, so that
// the back-off and the reopen count can be followed without a sound server.
#pragma once

#include "audio/device_feed.h"

#include <chrono>
#include <string>

namespace quandor {

class DevicePort {
public:
    using Duration = std::chrono::steady_clock::duration;

    virtual ~DevicePort() = default;
    // Opens the device and starts it, the feed flushed and accepting; false,
    // with error set, when none opens.
    virtual bool open(std::string& error) = 0;
    // The outcome of the first try, which whoever opened the sink waits for.
    virtual void firstTried(bool opened, const std::string& error) = 0;
    // Polled while the device is open: true once it stopped (the server went away).
    virtual bool lost() = 0;
    virtual void close() = 0;
    // Waits up to wait for a stop; true when one came.
    virtual bool stopWithin(Duration wait) = 0;
};

// The open device is polled this often; a failed open is tried again after
// the first retry's wait, doubling up to the longest, and a lost device
// after the first; every open starts the back-off over.
inline constexpr std::chrono::milliseconds deviceStatusEvery{20};
inline constexpr std::chrono::milliseconds deviceFirstRetry{100};
inline constexpr std::chrono::milliseconds deviceLongestRetry{800}; // a returning server is heard within about a second

// Runs until a stop, or until the first open failed; every open after the
// first is counted in the feed as a reopen. Leaves the device closed.
void runDeviceLoop(DevicePort& port, DeviceFeed& feed);

} // namespace quandor
