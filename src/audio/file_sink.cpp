#include "audio/file_sink.h"

#include <sndfile.h>

#include <algorithm>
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

std::unique_ptr<FileSink> FileSink::create(const FileSinkOptions& options, std::string& error) {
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
    if (options_.outputRate != 0) {
        fileRate_ = options_.outputRate;
        resampler_ = std::make_unique<Resampler>(fileRate_, ResampleQuality::offline);
    }
}

FileSink::~FileSink() { close(); }

void FileSink::fail(const std::string& what) {
    if (error_.empty()) error_ = options_.path + ": " + what;
}

bool FileSink::openFile(std::uint32_t rate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = (options_.type == SoundFileType::flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    file_ = sf_open_fd(descriptor_, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        fail(sf_strerror(nullptr));
        return false;
    }
    descriptor_ = -1; // the file owns it now
    fileRate_ = rate;
    if (!resampler_) resampler_ = std::make_unique<Resampler>(fileRate_, ResampleQuality::offline);
    return true;
}

void FileSink::put(const std::int16_t* frames, std::size_t count) {
    if (!file_ || !error_.empty()) return;
    if (options_.maxFrames != 0) {
        if (written_ >= options_.maxFrames) return;
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, options_.maxFrames - written_));
    }
    written_ += count;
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
    if (!file_ || pending_.empty()) return;
    const auto count = static_cast<sf_count_t>(pending_.size() / 2);
    if (error_.empty() && sf_writef_short(file_, pending_.data(), count) != count) fail(sf_strerror(file_));
    pending_.clear();
}

void FileSink::holdSilence(std::size_t count, double frameRate) {
    if (heldRate_ != frameRate && heldRate_ != 0)
        heldSilence_ = static_cast<std::uint64_t>(
            std::llround(static_cast<double>(heldSilence_) * frameRate / heldRate_));
    heldRate_ = frameRate;
    heldSilence_ += count;
    if (options_.maxFrames != 0) heldSilence_ = std::min(heldSilence_, options_.maxFrames);
    written_ = heldSilence_;
}

void FileSink::writeHeldSilence() {
    static constexpr std::int16_t zeros[2 * 1024] = {};
    auto count = static_cast<std::uint64_t>(
        std::llround(static_cast<double>(heldSilence_) * fileRate_ / (heldRate_ != 0 ? heldRate_ : fileRate_)));
    heldSilence_ = 0;
    written_ = 0;
    while (count > 0) {
        auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, 1024));
        put(zeros, chunk);
        count -= chunk;
    }
}

void FileSink::writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) {
    if (closed_ || !error_.empty() || full() || count == 0) return;
    if (!file_ && options_.outputRate == 0) {
        // Until the first sound the file holds only the length of the silence:
        // the card idles silent at its power-on rate until its reset sets the
        // rate it plays at, and that is the rate the file is to have.
        std::size_t silent = 0;
        while (silent < count && frames[2 * silent] == 0 && frames[2 * silent + 1] == 0) ++silent;
        holdSilence(silent, frameRate);
        frames += 2 * silent;
        count -= silent;
        if (count == 0 || full()) return;
        if (!openFile(static_cast<std::uint32_t>(std::lround(frameRate)))) return;
        writeHeldSilence();
    }
    if (!file_ && !openFile(options_.outputRate)) return;
    auto emit = [this](const std::int16_t* out, std::size_t made) { put(out, made); };
    if (frameRate != resampler_->inputRate()) {
        // A rate that rounds to the file's rate is taken as it: the card's
        // own rates are whole numbers for the voice counts that players use.
        double rate = std::lround(frameRate) == static_cast<long>(fileRate_) ? fileRate_ : frameRate;
        if (rate != resampler_->inputRate()) {
            resampler_->flush(emit);
            if (!resampler_->setInputRate(rate)) {
                fail(resampler_->error());
                return;
            }
        }
    }
    if (!resampler_->convert(frames, count, emit)) fail(resampler_->error());
}

bool FileSink::close() {
    if (closed_) return error_.empty();
    closed_ = true;
    if (!file_ && error_.empty()) {
        std::uint32_t rate = fileRate_ != 0  ? fileRate_
                             : heldRate_ != 0 ? static_cast<std::uint32_t>(std::lround(heldRate_))
                                              : fallbackRate;
        if (openFile(rate)) writeHeldSilence();
    }
    if (file_) {
        if (resampler_ && error_.empty()) {
            auto emit = [this](const std::int16_t* out, std::size_t made) { put(out, made); };
            if (!resampler_->flush(emit)) fail(resampler_->error());
        }
        writePending();
        if (sf_close(file_) != 0 && error_.empty()) fail("the file could not be finished");
        file_ = nullptr;
    }
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    return error_.empty();
}

} // namespace quandor
