/*
 * Turns a run's terminal output and sound into one video file, with the writers on one side of a
 * queue and a single encoder thread on the other. screenBytes() queues stamped chunks; frames
 * given to sound() pass through a FileSink whose tap queues them as sound events, and a progress
 * event then says how many seconds are covered. run() drains the queue in batches, and only
 * progress and end events make pictures. The queue is shared under lock_, while the Encoder is the
 * thread's own until its lines are published. finish() belongs after the last sound: it queues the
 * end and joins the thread.
 */
#include "record/recorder.h"

#include "audio/file_sink.h"
#include "record/frame_painter.h"
#include "record/psf_font.h"
#include "record/screen_model.h"
#include "record/video_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace quandor::record {

namespace {

constexpr double pitClockHz = 1'193'182.0;
constexpr int encoderNiceness = 10;

// "1:02.345"
std::string showSeconds(double seconds) {
    char text[32];
    const auto minutes = static_cast<int>(seconds / 60);
    // Width six with three decimals pads the seconds to two digits before the point: 65.5 s is one
    // minute and 5.5, printed as 1:05.500.
    std::snprintf(text, sizeof text, "%d:%06.3f", minutes, seconds - 60.0 * minutes);
    return text;
}

std::string upper(std::string text) {
    // toupper is undefined for negative values, which a plain char can hold, hence the step
    // through unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// The encoder thread's own: the screen as the bytes so far leave it, the
// pictures made, the file.
struct Recorder::Encoder {
    // The painter is built from the member font, not from the moved-from typeface, so font must
    // stay declared ahead of painter: members are constructed in the order of their declaration.
    Encoder(PsfFont&& typeface, int columns, int rows, std::unique_ptr<VideoFile> video)
        : font(std::move(typeface)), screen(columns, rows), painter(font, columns, rows), file(std::move(video)) {}

    PsfFont font;
    ScreenModel screen;
    FramePainter painter;
    std::unique_ptr<VideoFile> file;
    ScreenShot shot;
    std::deque<Event> chunks; // stamped after the last picture made
    std::int64_t nextPicture = 0;
    std::uint64_t leftOut = 0;
    double covered = 0;
    // Forces the first picture to be painted whatever the screen reports, so that pixels() is not
    // sent before a paint has filled it.
    bool painted = false;
    std::string stoppedBy; // why the recording ended before the run did
    double stoppedAt = 0;
    std::vector<std::string> lines;
};

std::unique_ptr<Recorder> Recorder::open(const RecorderOptions& options, Clock clock, std::string& error) {
    const std::string fontPath = options.fontPath.empty() ? findConsoleFont() : options.fontPath;
    if (fontPath.empty()) {
        error = "no console font to draw the screen with (Debian's console-setup-linux has them)";
        return nullptr;
    }
    std::optional<PsfFont> font = PsfFont::load(fontPath, error);
    if (!font) return nullptr;
    // The picture is the text grid times the glyph's size: 80x25 with an 8x16 font gives 640x400.
    std::unique_ptr<VideoFile> file =
        VideoFile::create(options.path, options.columns * font->width(), options.rows * font->height(), error);
    if (!file) return nullptr;

    std::unique_ptr<Recorder> recorder(new Recorder(std::move(clock)));
    recorder->options_ = options;
    recorder->encoder_ = std::make_unique<Encoder>(std::move(*font), options.columns, options.rows, std::move(file));
    FileSinkOptions sound;
    // The tap and the thread both keep this bare pointer. The Recorder lives on the heap and can
    // be neither copied nor moved, so its address holds for as long as it exists.
    Recorder* self = recorder.get();
    sound.tap = [self](const std::int16_t* frames, std::size_t count, std::uint32_t rate) {
        self->tapped(frames, count, rate);
    };
    recorder->soundFile_ = FileSink::create(sound, error);
    if (!recorder->soundFile_) return nullptr;
    // Started last, because run() uses encoder_ from its first line and soundFile_ for the
    // account.
    recorder->thread_ = std::thread([self] { self->run(); });
    return recorder;
}

PriorityInheritingMutex::PriorityInheritingMutex() {
    // The attributes matter only while the mutex is initialised from them, so they can be
    // destroyed straight afterwards.
    pthread_mutexattr_t attributes;
    ::pthread_mutexattr_init(&attributes);
    ::pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    ::pthread_mutex_init(&mutex_, &attributes);
    ::pthread_mutexattr_destroy(&attributes);
}

PriorityInheritingMutex::~PriorityInheritingMutex() { ::pthread_mutex_destroy(&mutex_); }

Recorder::Recorder(Clock clock) : clock_(std::move(clock)) {}

Recorder::~Recorder() { finish(); }

// Queues an event unless the encoder has stopped or the queue has overflowed. The event that would
// pass the limit is dropped and an overflow event takes its place, so what was queued earlier is
// still encoded before the recording ends.
void Recorder::push(Event&& event) {
    if (stopped_) return;
    const bool last = event.kind == Event::Kind::end || event.kind == Event::Kind::overflow;
    if (!last && overflowed_) return;
    // frames holds 16-bit values, two bytes each: 100 stereo frames are 200 values and count as
    // 400 bytes, plus the Event itself. The sum covers only what waits in the queue, as run() sets
    // it to zero with each batch it takes.
    queuedBytes_ += event.bytes.size() + 2 * event.frames.size() + sizeof(Event);
    if (!last && queuedBytes_ > options_.queueLimitBytes) {
        // The encoder stops where it has got to: the file ends there, whole.
        overflowed_ = true;
        Event overflow;
        overflow.kind = Event::Kind::overflow;
        queue_.push_back(std::move(overflow));
    } else {
        queue_.push_back(std::move(event));
    }
    queued_.notify_one();
}

void Recorder::screenBytes(const char* bytes, std::size_t count) {
    // Tested before the lock is taken, so that once the encoder has stopped the terminal's writers
    // no longer contend for it.
    if (count == 0 || stopped_) return;
    std::lock_guard guard(lock_);
    Event event;
    event.kind = Event::Kind::bytes;
    event.stamp = clock_();
    event.bytes.assign(bytes, count);
    push(std::move(event));
}

// Called back by the file sink from inside writeFrames() or close(), which are both entered here
// with lock_ held. Taking the lock again would hang the thread, as the mutex is not recursive.
void Recorder::tapped(const std::int16_t* frames, std::size_t count, std::uint32_t rate) {
    Event event;
    event.kind = Event::Kind::sound;
    event.rate = rate;
    // count is in stereo frames, so twice as many values are copied.
    event.frames.assign(frames, frames + 2 * count);
    push(std::move(event));
}

void Recorder::SoundTap::writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) {
    Recorder& r = recorder_;
    if (r.stopped_ || count == 0 || frameRate <= 0) return;
    std::lock_guard guard(r.lock_);
    r.soundFile_->writeFrames(frames, count, frameRate);
    // Seconds are summed at the card's own rate, whatever rate the sink taps at: 480 frames at
    // 48,000 Hz add 0.01 s. The progress event follows the write, so sound tapped during it is
    // already queued when the pictures for that moment fall due.
    r.covered_ += static_cast<double>(count) / frameRate;
    Event progress;
    progress.kind = Event::Kind::progress;
    progress.covered = r.covered_;
    r.push(std::move(progress));
}

void Recorder::finish() {
    if (finished_) return;
    finished_ = true;
    {
        std::lock_guard guard(lock_);
        // The sound's last frames (and, for a run that never sounded, its
        // silence) come out as the file sink closes.
        soundFile_->close();
        Event end;
        end.kind = Event::Kind::end;
        end.covered = covered_;
        // Put in the queue directly, past push(), so that neither the limit nor an earlier
        // overflow can keep it out.
        queue_.push_back(std::move(end));
        queued_.notify_one();
    }
    // Joined only after the lock is released: the encoder needs lock_ to take its last batch and
    // to publish its lines.
    if (thread_.joinable()) thread_.join();
}

// Empty until run() has published its lines at its very end, so the full account is there once
// finish() has returned.
std::vector<std::string> Recorder::account() const {
    std::lock_guard guard(lock_);
    return encoder_ ? encoder_->lines : std::vector<std::string>{};
}

void Recorder::run() {
    // Encoding takes a good share of a core: below every other thread of the
    // run, so that on a busy machine the sound's threads and the program's
    // own come first and the encoder takes what is left (its queue waits).
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), encoderNiceness);
    Encoder& e = *encoder_;
    VideoFile& file = *e.file;

    // Every picture due by the card's frames: the chunks stamped up to its
    // moment applied first. When behind by more than the limit, only every
    // half second's picture and the last are made.
    auto makePictures = [&](double until, bool behind) {
        // The small allowance catches a sum of fractions that lands a hair below a whole picture.
        // With until at 0.05 s, pictures 0 to 3 are due.
        while (static_cast<double>(e.nextPicture) <= until * picturesPerSecond + 1e-9) {
            const std::int64_t k = e.nextPicture++;
            const double moment = static_cast<double>(k) / picturesPerSecond;
            // A stamp of 1,193,182 ticks is exactly 1.0 s and so shows in picture 60; one tick
            // later waits for picture 61. Chunks not yet due stay in e.chunks for a later call.
            while (!e.chunks.empty() && static_cast<double>(e.chunks.front().stamp) / pitClockHz <= moment) {
                e.screen.feed(e.chunks.front().bytes.data(), e.chunks.front().bytes.size());
                e.chunks.pop_front();
            }
            // nextPicture has already moved on, so this asks whether k is the last one due in this
            // call. If 100 to 174 are due in one call while behind, 120, 150 and 174 are made and
            // 72 are left out.
            const bool last = static_cast<double>(e.nextPicture) > until * picturesPerSecond + 1e-9;
            if (behind && !last && k % (picturesPerSecond / 2) != 0) {
                ++e.leftOut;
                continue;
            }
            // An unchanged screen skips the snapshot and the paint, but its pixels are still sent
            // below as a picture of their own.
            if (e.screen.changed() || !e.painted) {
                e.screen.snapshot(e.shot);
                e.painter.paint(e.shot);
                e.painted = true;
            }
            if (!file.writePicture(k, e.painter.pixels().data())) return false;
            // Pictures are held in memory until the first sound fixes the rate and the header can
            // be written, so a run without sound must not let them grow without bound.
            if (file.heldBytes() > options_.heldLimitBytes) {
                e.stoppedBy = "the pictures waiting for the first sound outgrew their limit";
                return false;
            }
        }
        return true;
    };

    std::deque<Event> batch;
    bool ending = false;
    while (!ending) {
        {
            std::unique_lock guard(lock_);
            queued_.wait(guard, [this] { return !queue_.empty(); });
            // batch is empty here, so the swap hands the writers a fresh queue and the lock is
            // held only for a moment, not while encoding.
            batch.swap(queue_);
            queuedBytes_ = 0;
        }
        double batchCovered = e.covered;
        for (const Event& event : batch)
            if (event.kind == Event::Kind::progress || event.kind == Event::Kind::end)
                batchCovered = std::max(batchCovered, event.covered);
        // Decided once for the batch, from the furthest moment its events reach. At 2.0 s picture
        // 120 is due: with nextPicture at 80 the gap of 40 passes the default limit of 30, with
        // 100 it does not.
        const bool behind = (batchCovered * picturesPerSecond - static_cast<double>(e.nextPicture)) >
                            static_cast<double>(options_.behindLimitPictures);
        bool ok = true;
        for (Event& event : batch) {
            if (!ok) break;
            switch (event.kind) {
            case Event::Kind::bytes: e.chunks.push_back(std::move(event)); break;
            case Event::Kind::sound:
                // The first sound event brings the rate the file's header needs; this also
                // releases the pictures held so far.
                if (!file.soundStarted()) ok = file.startSound(static_cast<int>(event.rate));
                if (ok) ok = file.writeSound(event.frames.data(), event.frames.size() / 2);
                break;
            case Event::Kind::progress:
                e.covered = event.covered;
                ok = makePictures(e.covered, behind);
                break;
            case Event::Kind::overflow:
                e.stoppedBy = "could not keep up (its queue was full)";
                ok = false;
                break;
            case Event::Kind::end:
                e.covered = std::max(e.covered, event.covered);
                // Never treated as behind: with nothing more to come, the remaining pictures are
                // all made.
                ok = makePictures(e.covered, false);
                ending = true;
                break;
            }
        }
        batch.clear();
        if (!ok) {
            // The file ends here, finished; the run goes on without it.
            stopped_ = true;
            // A reason already set is an overflow or the held limit; otherwise a write failed and
            // the file's own error is the reason.
            if (e.stoppedBy.empty()) e.stoppedBy = file.error();
            e.stoppedAt = e.covered;
            ending = true;
        }
    }
    file.finish();

    std::vector<std::string> lines;
    const double soundSeconds = file.soundStarted() && file.soundFrames() > 0
                                    ? static_cast<double>(file.soundFrames()) / soundFile_->fileRate()
                                    : 0;
    // Picture k stays up until (k + 1)/60 s, so a last picture 119 means 2.0 s.
    const double pictureSeconds = static_cast<double>(file.lastPicture() + 1) / picturesPerSecond;
    const double length = std::max(soundSeconds, pictureSeconds);
    if (!file.soundStarted()) {
        lines.push_back("recording: " + options_.path +
                        " not written: " + (e.stoppedBy.empty() ? file.error() : e.stoppedBy));
    } else {
        lines.push_back("recording: " + options_.path + ", " + showSeconds(length) + " (" +
                        std::to_string(e.painter.width()) + "x" + std::to_string(e.painter.height()) + " at " +
                        std::to_string(picturesPerSecond) + " pictures a second in " + file.videoCodecName() +
                        ", the sound in " + upper(file.soundCodecName()) + " at " +
                        std::to_string(soundFile_->fileRate()) + " Hz)");
        if (!e.stoppedBy.empty())
            lines.push_back("recording: stopped at " + showSeconds(e.stoppedAt) + ": " + e.stoppedBy +
                            "; the file holds the run up to there");
        else if (!file.error().empty()) lines.push_back("recording: " + file.error());
    }
    // nextPicture counts the left-out pictures too, so it is the total that was due.
    if (e.leftOut > 0)
        lines.push_back("recording: could not keep up: " + std::to_string(e.leftOut) + " of " +
                        std::to_string(e.nextPicture) + " pictures left out (the one before shown instead)");
    std::lock_guard guard(lock_);
    e.lines = std::move(lines);
}

} // namespace quandor::record
