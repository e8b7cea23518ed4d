// What the SDL sink is asked for when it opens a device.
#pragma once

namespace quandor {

struct SdlSinkOptions {
    int rate = 48'000;
    int periodMs = 20;  // what the device takes at a time: shorter ones leave the server gaps
    int latencyMs = 50; // steady, to the server's output; more of it buys a margin against hiccups
};

} // namespace quandor
