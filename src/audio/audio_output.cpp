/*
 * Chooses a frame sink from the setting's text. A sound device that will not open still yields a
 * usable sink, so only a bad setting or file leaves the caller with null.
 */
#include "audio/audio_output.h"

#include "audio/file_sink.h"
#include "audio/null_sink.h"
#include "audio/sdl_sink.h"

namespace quandor {

std::string noSoundDevice(const std::string& reason) {
    return reason.empty() ? "no sound device" : "no sound device: " + reason;
}

std::unique_ptr<FrameSink> openAudioTarget(std::string_view setting, std::string& error) {
    if (setting == "none") return std::make_unique<NullSink>();
    if (setting == "sdl") {
        std::string reason;
        if (auto sink = SdlSink::open(reason, SdlSink::optionsFromEnvironment())) return sink;
        return std::make_unique<NullSink>(noSoundDevice(reason));
    }
    constexpr std::string_view filePrefix = "wav:";
    // substr cuts its count to what is there, so a setting shorter than the prefix compares
    // unequal and does not throw.
    if (setting.substr(0, filePrefix.size()) == filePrefix) {
        FileSinkOptions options;
        options.path = std::string(setting.substr(filePrefix.size()));
        if (options.path.empty()) {
            error = "wav: needs a file name (wav:PATH)";
            return nullptr;
        }
        // The file's name picks the format, even after the wav: prefix, and WAV is used when the
        // name tells nothing.
        options.type = soundFileTypeOf(options.path).value_or(SoundFileType::wav);
        options.overwrite = true; // the file is the run's output, written afresh on every run
        return FileSink::create(options, error);
    }
    error = "unknown audio target \"" + std::string(setting) + "\" (sdl, wav:PATH or none)";
    return nullptr;
}

} // namespace quandor
