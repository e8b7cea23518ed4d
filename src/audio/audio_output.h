// The sinks that take the card's frames: the host's sound system (SDL2, with
// libsoxr resampling to the device's rate), a WAV or FLAC file (libsndfile),
// or nothing.
#pragma once

#include "audio/frame_sink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quandor {

// "no sound device: <reason>", the words for a device that did not open.
std::string noSoundDevice(const std::string& reason);

// A sink for a QUANDOR_AUDIO setting: "sdl", "wav:PATH" or "none". For "sdl"
// without a usable device, a sink that drops the frames, its note() saying
// "no sound device: <SDL's reason>" for the run's account. Returns
// null and sets error for a setting it does not understand or a file it
// cannot create.
std::unique_ptr<FrameSink> openAudioTarget(std::string_view setting, std::string& error);

} // namespace quandor
