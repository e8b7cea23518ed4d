#include "audio/sdl_sink.h"

#include <SDL.h>

#include <algorithm>

namespace quandor {

namespace {
constexpr int deviceBufferMs = 10;
constexpr int ringMs = 100;
constexpr int startMs = 20;
constexpr std::size_t ringCapacity = 16'384; // frames; the level kept is ringMs of them

int powerOfTwoBelow(int value) {
    int size = 64;
    while (size * 2 <= value) size *= 2;
    return size;
}
} // namespace

std::unique_ptr<SdlSink> SdlSink::open(int preferredRate) {
    std::unique_ptr<SdlSink> sink(new SdlSink());
    if (!sink->openDevice(preferredRate)) return nullptr;
    return sink;
}

SdlSink::SdlSink() : ring_(ringCapacity) {}

bool SdlSink::openDevice(int preferredRate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    audioInitialised_ = true;
    SDL_AudioSpec want{};
    want.freq = preferredRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(powerOfTwoBelow(preferredRate * deviceBufferMs / 1000));
    want.callback = &SdlSink::pullFrames;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The device opens paused: the callback does not run until the ring has its start level.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0 || have.freq <= 0) return false;
    deviceRate_ = have.freq;
    startLevel_ = static_cast<std::size_t>(std::max(deviceRate_ * startMs / 1000, int{have.samples}));
    maxLevel_ = std::min(ring_.capacity(),
                         static_cast<std::size_t>(std::max(deviceRate_ * ringMs / 1000, 4 * int{have.samples})));
    resampler_ = std::make_unique<Resampler>(deviceRate_, ResampleQuality::realTime);
    return true;
}

SdlSink::~SdlSink() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (audioInitialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSink::pullFrames(void* context, std::uint8_t* stream, int length) {
    auto& sink = *static_cast<SdlSink*>(context);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    std::size_t wanted = static_cast<std::size_t>(length) / (2 * sizeof(std::int16_t));
    std::size_t got = sink.ring_.pull(out, wanted);
    if (got < wanted) {
        std::fill(out + 2 * got, out + 2 * wanted, std::int16_t{0});
        sink.underruns_.fetch_add(1, std::memory_order_relaxed);
    }
}

void SdlSink::push(const std::int16_t* frames, std::size_t count) {
    std::size_t level = ring_.buffered();
    std::size_t room = level < maxLevel_ ? maxLevel_ - level : 0;
    std::size_t taken = ring_.push(frames, std::min(count, room));
    if (taken < count) dropped_.fetch_add(count - taken, std::memory_order_relaxed);
}

void SdlSink::writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) {
    if (resamplerFailed_ || count == 0) return;
    if (frameRate != resampler_->inputRate() && !resampler_->setInputRate(frameRate)) {
        resamplerFailed_ = true;
        return;
    }
    if (!resampler_->convert(frames, count, [this](const std::int16_t* out, std::size_t made) { push(out, made); }))
        resamplerFailed_ = true;
    if (!started_.load(std::memory_order_relaxed) && ring_.buffered() >= startLevel_) {
        started_.store(true, std::memory_order_relaxed);
        SDL_PauseAudioDevice(device_, 0);
    }
}

} // namespace quandor
