// Writes the card's frames to a sound file with libsndfile.
// Supports: WAV (16-bit PCM) or FLAC (16-bit) by the file's ending; the
// card's own rate (rounded to whole frames per second, since the file format
// holds an integer) as its first sound gives it, the silence before it kept
// as its length, or a fixed rate through soxr; a rate that changes during the
// run (converted to the rate the file was opened with); a limit on the file's
// length; the stream's first seconds left out (the file is then the tail of
// the whole, frame for frame); no overwriting unless asked.
// A descriptor given instead of a path (standard output): a seekable one is
// written as a file; on a pipe, WAV only, streamed with a header whose sizes
// say "to the end of the stream". A fade-out over the file's last frames.
// WAV stops at its 4 GiB limit with an error, its header still right.
// Lacks: other formats and depths, FLAC on pipes, tags.
#pragma once

#include "audio/frame_sink.h"
#include "audio/resampler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace quandor {

enum class SoundFileType { wav, flac };

// The type that a path's ending names (".wav", ".flac", any case), if any.
std::optional<SoundFileType> soundFileTypeOf(const std::string& path);

struct FileSinkOptions {
    std::string path;
    SoundFileType type = SoundFileType::wav;
    bool overwrite = false;
    std::uint32_t outputRate = 0;     // 0: the card's rate as the first frames give it
    std::uint64_t maxFrames = 0;      // 0: no limit; else the file ends after this many frames
    int descriptor = -1;              // >= 0: written here (not closed); path only names it in messages
    double fadeSeconds = 0;           // > 0: the last this many seconds fade out to silence
    double skipSeconds = 0;           // > 0: the file leaves out the stream's first this many seconds
    std::uint64_t capacityFrames = 0; // 0: the format's own (soundFileCapacityFrames); tests set less
    // Given the frames as the file gets them, at the file's rate. With no
    // path and no descriptor, the frames go to it alone and no file is made.
    std::function<void(const std::int16_t* frames, std::size_t count, std::uint32_t rate)> tap = {};
};

// The most frames of 16-bit stereo that a file of the type can hold: WAV's
// sizes are 32-bit; FLAC has no limit that matters here.
std::uint64_t soundFileCapacityFrames(SoundFileType type);

class FileSink final : public FrameSink {
public:
    // Creates the file at once so that a path that cannot be written is
    // known before the run; null with error naming the path and the cause.
    static std::unique_ptr<FileSink> create(const FileSinkOptions& options, std::string& error);
    ~FileSink() override;

    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override;
    // Flushes the converter and finishes the file; false on any failure of
    // the run, with error() saying what.
    bool close();
    void finish() override { close(); }

    void setMaxFrames(std::uint64_t frames) { options_.maxFrames = frames; }
    bool full() const { return options_.maxFrames != 0 && written_ >= options_.maxFrames; }
    std::uint64_t framesWritten() const { return written_; }
    std::uint32_t fileRate() const { return fileRate_; }
    const std::string& error() const { return error_; }

private:
    FileSink(const FileSinkOptions& options, int descriptor);
    bool openFile(std::uint32_t rate);
    void put(const std::int16_t* frames, std::size_t count);
    void writePending();
    void holdSilence(std::size_t count, double frameRate);
    void writeHeldSilence();
    std::uint64_t framesToSkip(double rate) const;
    void fail(const std::string& what);
    void take(const std::int16_t* frames, std::size_t count);
    void writeFadedTail();
    bool writeBytes(const char* bytes, std::size_t count);

    FileSinkOptions options_;
    int descriptor_ = -1;
    sf_private_tag* file_ = nullptr;
    std::uint32_t fileRate_ = 0;
    std::unique_ptr<Resampler> resampler_;
    // Frames wait here and go to the file in large writes: the card hands
    // over a few dozen at a time, from the machine's timer thread.
    std::vector<std::int16_t> pending_;
    std::uint64_t written_ = 0; // taken for the file, pending ones included
    std::uint64_t skipped_ = 0; // left out before the first one taken
    // The silence before the first sound, as frames at heldRate_, when the
    // file takes the card's own rate.
    std::uint64_t heldSilence_ = 0;
    double heldRate_ = 0;
    // The newest frames, held back for the fade-out until the file ends.
    std::vector<std::int16_t> tail_;
    std::size_t fadeFrames_ = 0;
    bool opened_ = false;
    bool streaming_ = false; // WAV written by hand to a pipe
    bool tapOnly_ = false;   // no file: the frames go to the tap alone
    bool ownsDescriptor_ = true;
    bool closed_ = false;
    std::string error_;
};

} // namespace quandor
