/*
 * Turns blocks of stereo frames, whose rate may change, into one sound file at one rate.
 * writeFrames converts a block and hands the result to put, which applies the skip, the length
 * limit and the capacity; take then feeds the tap and gathers frames for writePending. Without a
 * fixed output rate, opening waits for the first frame that is not silent, and the silence before
 * it is kept as a count. The first error stays in error_ and stops later writes, so whatever must
 * still reach the file is written before fail is called. close drains the same chain from the
 * converter down.
 */
#include "audio/file_sink.h"

#include "host_io/host_io.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quandor {

namespace {
constexpr std::uint32_t fallbackRate = 44'100; // for a file that never got a frame
constexpr std::size_t pendingFrames = 8192;
constexpr std::uint64_t wavHeaderBytes = 44;
constexpr std::uint64_t bytesPerFrame = 4;

// Lowest byte first: 44100 is 0xAC44, so with 4 bytes it becomes 44 AC 00 00.
void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Only the text is lowered before comparing, so the ending must be passed in lower case.
bool endsWith(const std::string& text, const char* ending) {
    std::size_t n = std::strlen(ending);
    if (text.size() < n) return false;
    return std::equal(text.end() - static_cast<long>(n), text.end(), ending,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}
} // namespace

std::optional<SoundFileType> soundFileTypeOf(const std::string& path) {
    if (endsWith(path, ".wav")) return SoundFileType::wav;
    if (endsWith(path, ".flac")) return SoundFileType::flac;
    return std::nullopt;
}

// For WAV this gives (4294967295 - 36) / 4 = 1073741814 whole frames, about 6 hours 45 minutes at
// 44100. The other value is the largest count there is, so put's overflow test needs no special
// case for FLAC.
std::uint64_t soundFileCapacityFrames(SoundFileType type) {
    // The RIFF size (all after its first 8 bytes) is a 32-bit count.
    if (type == SoundFileType::wav) return (0xFFFF'FFFFull - (wavHeaderBytes - 8)) / bytesPerFrame;
    return ~std::uint64_t{0};
}

std::unique_ptr<FileSink> FileSink::create(const FileSinkOptions& options, std::string& error) {
    if (options.descriptor < 0 && options.path.empty() && options.tap) {
        auto sink = std::unique_ptr<FileSink>(new FileSink(options, -1));
        sink->tapOnly_ = true;
        return sink;
    }
    if (options.descriptor >= 0) {
        // Asking for the position moves nothing; ESPIPE is how the system says that the descriptor
        // cannot seek.
        bool pipe = ::lseek(options.descriptor, 0, SEEK_CUR) < 0 && errno == ESPIPE;
        if (pipe && options.type != SoundFileType::wav) {
            error = options.path + ": FLAC cannot be written to a pipe (WAV can)";
            return nullptr;
        }
        auto sink = std::unique_ptr<FileSink>(new FileSink(options, options.descriptor));
        // Makes openFile tell libsndfile to leave the descriptor open, and keeps close() from
        // closing it too.
        sink->ownsDescriptor_ = false;
        sink->streaming_ = pipe;
        return sink;
    }
    // O_EXCL lets the open itself refuse an existing path, with no gap between a check and the
    // creation. With overwrite, the old content is gone from this moment, before any frame
    // arrives.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.overwrite ? O_TRUNC : O_EXCL);
    int fd = ::open(options.path.c_str(), flags, 0666);
    if (fd < 0) {
        error = options.path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<FileSink>(new FileSink(options, fd));
}

FileSink::FileSink(const FileSinkOptions& options, int descriptor) : options_(options), descriptor_(descriptor) {
    pending_.reserve(2 * pendingFrames);
    // With a fixed rate fileRate_ is known before the file opens, so close() can use it even if no
    // frame ever came.
    if (options_.outputRate != 0) {
        fileRate_ = options_.outputRate;
        resampler_ = std::make_unique<Resampler>(fileRate_, ResampleQuality::offline);
    }
}

FileSink::~FileSink() { close(); }

// Later failures are often consequences of the first, so only the first is kept.
void FileSink::fail(const std::string& what) {
    if (error_.empty()) error_ = options_.path + ": " + what;
}

// Sets what the rest of the chain relies on: put ignores frames until opened_ is true, and the
// fade length can only be counted in frames once the rate is known.
bool FileSink::openFile(std::uint32_t rate) {
    if (tapOnly_) {
        // Nothing to open: the tap is told the rate with the frames.
    } else if (streaming_) {
        // Sizes unknown until the end, which a pipe cannot go back to: the
        // largest values, read as "to the end of the stream".
        std::string header = "RIFF";
        putLittleEndian(header, 0xFFFF'FFFFu, 4);
        header += "WAVEfmt ";
        putLittleEndian(header, 16, 4);
        putLittleEndian(header, 1, 2); // PCM
        putLittleEndian(header, 2, 2); // stereo
        putLittleEndian(header, rate, 4);
        putLittleEndian(header, rate * static_cast<std::uint32_t>(bytesPerFrame), 4);
        putLittleEndian(header, static_cast<std::uint32_t>(bytesPerFrame), 2);
        putLittleEndian(header, 16, 2);
        header += "data";
        putLittleEndian(header, 0xFFFF'FFFFu, 4);
        if (!writeBytes(header.data(), header.size())) return false;
    } else {
        SF_INFO info{};
        info.samplerate = static_cast<int>(rate);
        info.channels = 2;
        info.format = (options_.type == SoundFileType::flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
        // Cleared so that a reason added to the message below comes from this call and not from an
        // earlier one.
        errno = 0;
        file_ = sf_open_fd(descriptor_, SFM_WRITE, &info, ownsDescriptor_ ? SF_TRUE : SF_FALSE);
        if (!file_) {
            // libsndfile names a failed FLAC encoder start as its decoder's.
            if (options_.type == SoundFileType::flac)
                fail(std::string("the FLAC encoder could not start") +
                     (errno ? std::string(": ") + std::strerror(errno) : ""));
            else fail(sf_strerror(nullptr));
            return false;
        }
        descriptor_ = -1; // the file owns it now
    }
    opened_ = true;
    fileRate_ = rate;
    fadeFrames_ = static_cast<std::size_t>(std::llround(options_.fadeSeconds * rate));
    if (!resampler_) resampler_ = std::make_unique<Resampler>(fileRate_, ResampleQuality::offline);
    return true;
}

std::uint64_t FileSink::framesToSkip(double rate) const {
    return options_.skipSeconds > 0 ? static_cast<std::uint64_t>(std::llround(options_.skipSeconds * rate)) : 0;
}

void FileSink::put(const std::int16_t* frames, std::size_t count) {
    if (!opened_ || !error_.empty()) return;
    // The skip is counted at the file's rate and may span several blocks: with 1000 frames to skip
    // and blocks of 600, the first is dropped whole, and the second loses 400 and passes on 200.
    if (const std::uint64_t skip = framesToSkip(fileRate_); skipped_ < skip) {
        const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(count, skip - skipped_));
        skipped_ += dropped;
        frames += 2 * dropped;
        count -= dropped;
        if (count == 0) return;
    }
    if (options_.maxFrames != 0) {
        if (written_ >= options_.maxFrames) return;
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, options_.maxFrames - written_));
    }
    const std::uint64_t capacity =
        options_.capacityFrames != 0 ? options_.capacityFrames : soundFileCapacityFrames(options_.type);
    // written_ never passes capacity here, so the subtraction cannot wrap. A block that fits
    // exactly is no overflow; the next frame after it is.
    bool overflows = written_ + count > capacity;
    if (overflows) count = static_cast<std::size_t>(capacity - written_);
    written_ += count;
    if (fadeFrames_ == 0) {
        take(frames, count);
    } else {
        tail_.insert(tail_.end(), frames, frames + 2 * count);
        // Letting the tail grow to twice the fade before trimming keeps the erase from moving
        // samples on every small block. With a fade of 100 frames and 250 held, the oldest 150 go
        // on and 100 stay, enough for the fade if the stream ends now.
        if (tail_.size() / 2 >= 2 * fadeFrames_) {
            std::size_t older = tail_.size() / 2 - fadeFrames_;
            take(tail_.data(), older);
            tail_.erase(tail_.begin(), tail_.begin() + static_cast<long>(2 * older));
        }
    }
    if (overflows) {
        // The file keeps what fits, and its header stays true.
        writeFadedTail();
        // Must come before fail: once error_ is set, writePending discards the frames instead of
        // writing them.
        writePending();
        fail("a WAV file holds at most 4 GiB of sound; the rest was left out (FLAC has no such limit)");
    }
}

// The tail may hold more frames than the fade, and the cap at 1.0 leaves the extra ones unchanged:
// 6 frames with a fade of 4 get gains 1, 1, 0.75, 0.5, 0.25 and 0. A stream shorter than the fade
// starts part of the way down. Without a fade the tail is empty, so the division by fadeFrames_ is
// never reached.
void FileSink::writeFadedTail() {
    const std::size_t frames = tail_.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        // Linear in amplitude, reaching 0 on the frame after the last.
        double gain = std::min(1.0, static_cast<double>(frames - 1 - i) / static_cast<double>(fadeFrames_));
        for (std::size_t c = 0; c < 2; ++c) {
            auto& sample = tail_[2 * i + c];
            sample = static_cast<std::int16_t>(std::lround(sample * gain));
        }
    }
    take(tail_.data(), frames);
    tail_.clear();
}

bool FileSink::writeBytes(const char* bytes, std::size_t count) {
    if (writeAll(descriptor_, bytes, count)) return true;
    fail(std::strerror(errno));
    return false;
}

// Frames arrive here after the skip, the limits and the fade, so the tap gets what the file gets.
// Call it only once opened_ is true: writePending does nothing before that, and the loop would
// find no room in a full buffer and never end.
void FileSink::take(const std::int16_t* frames, std::size_t count) {
    if (options_.tap && count > 0) options_.tap(frames, count, fileRate_);
    if (tapOnly_) return;
    while (count > 0) {
        std::size_t room = pendingFrames - pending_.size() / 2;
        std::size_t taken = std::min(count, room);
        pending_.insert(pending_.end(), frames, frames + 2 * taken);
        frames += 2 * taken;
        count -= taken;
        if (pending_.size() / 2 == pendingFrames) writePending();
    }
}

void FileSink::writePending() {
    if (!opened_ || pending_.empty()) return;
    if (streaming_) {
        static_assert(std::endian::native == std::endian::little, "WAV's samples are little-endian");
        if (error_.empty()) writeBytes(reinterpret_cast<const char*>(pending_.data()), pending_.size() * 2);
        // Cleared even when the write failed, since take's loop counts on finding room again.
        pending_.clear();
        return;
    }
    const auto count = static_cast<sf_count_t>(pending_.size() / 2);
    errno = 0;
    if (error_.empty() && sf_writef_short(file_, pending_.data(), count) != count) {
        // libsndfile names a FLAC encoder that fails (it starts on the first
        // write) as its decoder; the OS's reason is the useful part.
        if (options_.type == SoundFileType::flac)
            fail(std::string("the FLAC encoder failed") + (errno ? std::string(": ") + std::strerror(errno) : ""));
        else fail(sf_strerror(file_));
    }
    pending_.clear();
}

void FileSink::holdSilence(std::size_t count, double frameRate) {
    // Keeps the silence's duration when the rate changes: 32000 frames held at 32000 become 44100
    // at 44100.
    if (heldRate_ != frameRate && heldRate_ != 0)
        heldSilence_ =
            static_cast<std::uint64_t>(std::llround(static_cast<double>(heldSilence_) * frameRate / heldRate_));
    heldRate_ = frameRate;
    heldSilence_ += count;
    // The frames to be skipped, at the rate the file will take.
    const std::uint64_t skip = framesToSkip(static_cast<double>(std::lround(heldRate_)));
    // Capped so that endless silence stops at the limit, with the skipped frames allowed for on
    // top.
    if (options_.maxFrames != 0) heldSilence_ = std::min(heldSilence_, options_.maxFrames + skip);
    // A forecast of what the silence will add, so that full() works before the file is open. With
    // a limit of 1000 and a skip of 200, silence is held up to 1200 frames, and written_ then
    // reaches 1000.
    written_ = heldSilence_ > skip ? heldSilence_ - skip : 0;
}

void FileSink::writeHeldSilence() {
    static constexpr std::int16_t zeros[2 * 1024] = {};
    // The file's rate is a whole number and the card's may not be: 1000000 frames held at 44099.5
    // become 1000011 at 44100. If no rate was ever held, nothing was counted either, and the
    // result is 0.
    auto count = static_cast<std::uint64_t>(
        std::llround(static_cast<double>(heldSilence_) * fileRate_ / (heldRate_ != 0 ? heldRate_ : fileRate_)));
    heldSilence_ = 0;
    // put counts these frames again as they really go in, so the forecast from holdSilence must go
    // first.
    written_ = 0;
    while (count > 0) {
        auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, 1024));
        put(zeros, chunk);
        count -= chunk;
    }
}

void FileSink::writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) {
    if (closed_ || !error_.empty() || full() || count == 0) return;
    if (!opened_ && options_.outputRate == 0) {
        // Until the first sound the file holds only the length of the silence:
        // the card idles silent at its power-on rate until its reset sets the
        // rate it plays at, and that is the rate the file is to have.
        std::size_t silent = 0;
        while (silent < count && frames[2 * silent] == 0 && frames[2 * silent + 1] == 0) ++silent;
        // Called even when no frame is silent, so that the silence held so far is restated at the
        // rate the file is about to take.
        holdSilence(silent, frameRate);
        frames += 2 * silent;
        count -= silent;
        if (count == 0 || full()) return;
        if (!openFile(static_cast<std::uint32_t>(std::lround(frameRate)))) return;
        // After openFile, which sets the rate and lets put accept frames, and before the sound
        // that follows the silence.
        writeHeldSilence();
    }
    if (!opened_ && !openFile(options_.outputRate)) return;
    auto emit = [this](const std::int16_t* out, std::size_t made) { put(out, made); };
    if (frameRate != resampler_->inputRate()) {
        // A rate that rounds to the file's rate is taken as it: the card's
        // own rates are whole numbers for the voice counts that players use.
        double rate = std::lround(frameRate) == static_cast<long>(fileRate_) ? fileRate_ : frameRate;
        if (rate != resampler_->inputRate()) {
            // What the converter still holds belongs to the old rate and has to go out before the
            // new rate is set.
            resampler_->flush(emit);
            if (!resampler_->setInputRate(rate)) {
                fail(resampler_->error());
                return;
            }
        }
    }
    if (!resampler_->convert(frames, count, emit)) fail(resampler_->error());
}

// The destructor calls this as well; a second call does no work and only repeats the result.
bool FileSink::close() {
    if (closed_) return error_.empty();
    closed_ = true;
    // A run that was silent throughout, or had no frames at all, still gets a proper file. Its
    // rate is the fixed one, else that of the held silence, else the fallback.
    if (!opened_ && error_.empty()) {
        std::uint32_t rate = fileRate_ != 0   ? fileRate_
                             : heldRate_ != 0 ? static_cast<std::uint32_t>(std::lround(heldRate_))
                                              : fallbackRate;
        if (openFile(rate)) writeHeldSilence();
    }
    if (opened_) {
        // The order matters: the converter's last frames pass through put into the tail, so the
        // fade can only be applied after them, and the faded tail lands in pending_, which is
        // written last.
        if (resampler_ && error_.empty()) {
            auto emit = [this](const std::int16_t* out, std::size_t made) { put(out, made); };
            if (!resampler_->flush(emit)) fail(resampler_->error());
        }
        if (error_.empty()) writeFadedTail();
        writePending();
        // sf_close stands first in the test so that the file is closed even after an earlier
        // error, whose message is then kept.
        if (file_ && sf_close(file_) != 0 && error_.empty()) fail("the file could not be finished");
        file_ = nullptr;
    }
    if (descriptor_ >= 0 && ownsDescriptor_) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    return error_.empty();
}

} // namespace quandor
