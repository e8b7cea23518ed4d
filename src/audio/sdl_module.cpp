// The module that holds the SDL sink: SoundDevice (sound_device.h) loads it
// on demand and reaches the sink through the one symbol it exports.
#include "audio/sdl_sink.h"
#include "audio/sound_device.h"

namespace quandor {
namespace {

FrameSink* openSink(int preferredRate) { return SdlSink::open(preferredRate).release(); }
int deviceRate(const FrameSink& sink) { return static_cast<const SdlSink&>(sink).deviceRate(); }
std::uint64_t underruns(const FrameSink& sink) { return static_cast<const SdlSink&>(sink).underruns(); }

constexpr SoundDevice::Entry entry{openSink, deviceRate, underruns};

} // namespace
} // namespace quandor

extern "C" __attribute__((visibility("default"))) const quandor::SoundDevice::Entry* quandor_sound_device() {
    return &quandor::entry;
}
