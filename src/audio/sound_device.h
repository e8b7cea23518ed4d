// The host's sound device (the SDL sink) as the programs use it. SDL2 and
// the libraries under it are loaded only when a device is asked for: the
// sink lives in a module of its own (quandor-sdl.so), opened on the first
// call, so that commands which never play (render, info, trace) start
// without them. The module is looked for beside the program, in the
// installed library folder and in the build tree.
#pragma once

#include "audio/frame_sink.h"

#include <cstdint>
#include <memory>

namespace quandor {

class SoundDevice final : public FrameSink {
public:
    // Null when the module cannot be loaded or SDL has no device to give.
    static std::unique_ptr<SoundDevice> open(int preferredRate = 48'000);
    ~SoundDevice() override;
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override {
        sink_->writeFrames(frames, count, frameRate);
    }
    int deviceRate() const;
    std::uint64_t underruns() const;

    struct Entry;

private:
    SoundDevice(const Entry& entry, FrameSink* sink) : entry_(entry), sink_(sink) {}

    const Entry& entry_;
    std::unique_ptr<FrameSink> sink_; // made in the module, which stays loaded
};

// What the module gives: its one exported symbol returns this table.
struct SoundDevice::Entry {
    FrameSink* (*open)(int preferredRate); // null: no device
    int (*deviceRate)(const FrameSink& sink);
    std::uint64_t (*underruns)(const FrameSink& sink);
};

// The type of the module's exported quandor_sound_device.
using QuandorSoundDeviceEntry = const SoundDevice::Entry* (*)();

} // namespace quandor
