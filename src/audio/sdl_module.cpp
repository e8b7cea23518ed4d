// The module that holds the SDL sink: SoundDevice (sound_device.h) loads it
// on demand and reaches the sink through the one symbol it exports.
#include "audio/sdl_sink.h"
#include "audio/sound_device.h"

namespace quandor {
namespace {

FrameSink* openSink(std::string& reason, const SdlSinkOptions& options) {
    return SdlSink::open(reason, options).release();
}
SdlSinkOptions optionsFromEnvironment() { return SdlSink::optionsFromEnvironment(); }
int deviceRate(const FrameSink& sink) { return static_cast<const SdlSink&>(sink).deviceRate(); }
bool playsToAListener(const FrameSink& sink) { return static_cast<const SdlSink&>(sink).playsToAListener(); }

constexpr SoundDevice::Entry entry{openSink, optionsFromEnvironment, deviceRate, playsToAListener};

} // namespace
} // namespace quandor

extern "C" __attribute__((visibility("default"))) const quandor::SoundDevice::Entry* quandor_sound_device() {
    return &quandor::entry;
}
