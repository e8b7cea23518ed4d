// The host's sound device (the SDL sink) as the programs use it. SDL2 and
// the libraries under it are loaded only when a device is asked for: the
// sink lives in a module of its own (quandor-sdl.so), opened on the first
// call, so that commands which never play (render, info, trace) start
// without them. The module is looked for beside the program, in the
// installed library folder and in the build tree.
#pragma once

#include "audio/frame_sink.h"
#include "audio/sdl_sink_options.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quandor {

class SoundDevice final : public FrameSink {
public:
    // Null when the module cannot be loaded or no device opens; reason then
    // says why (SDL's own words when it had no device to give).
    static std::unique_ptr<SoundDevice> open(std::string& reason, const SdlSinkOptions& options);
    // QUANDOR_AUDIO_LATENCY_MS and the rest, as the sink reads them.
    static SdlSinkOptions optionsFromEnvironment();
    ~SoundDevice() override;
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override {
        sink_->writeFrames(frames, count, frameRate);
    }
    SinkCounts counts() const override { return sink_->counts(); }
    std::string note() const override { return sink_->note(); }
    void finish() override { sink_->finish(); }

    int deviceRate() const;
    // False for SDL's dummy and disk drivers, which are no sound device.
    bool playsToAListener() const;
    std::uint64_t underruns() const { return counts().underruns; }

    struct Entry;

private:
    SoundDevice(const Entry& entry, FrameSink* sink) : entry_(entry), sink_(sink) {}

    const Entry& entry_;
    std::unique_ptr<FrameSink> sink_; // made in the module, which stays loaded
};

// What the module gives: its one exported symbol returns this table. The
// sink's virtual functions need no entry: they reach the module by its
// vtable.
struct SoundDevice::Entry {
    FrameSink* (*open)(std::string& reason, const SdlSinkOptions& options); // null: no device
    SdlSinkOptions (*optionsFromEnvironment)();
    int (*deviceRate)(const FrameSink& sink);
    bool (*playsToAListener)(const FrameSink& sink);
};

// The type of the module's exported quandor_sound_device.
using QuandorSoundDeviceEntry = const SoundDevice::Entry* (*)();

} // namespace quandor
