// The run as one video file: the terminal's bytes and the card's frames,
// each placed on the emulated timeline, made into pictures at 60 a second
// and the sound beside them, encoded on a thread of the recorder's own.
//
// The timeline: the card's frames count emulated time exactly (the machine
// renders them up to the emulated moment), so the sound's frames are the
// clock; a terminal chunk is stamped with the emulated moment it was
// written. Picture k shows the screen with every chunk stamped up to k/60 s
// applied, and is made once the card's frames reach that moment. Stamps are
// taken under the same lock that queues the card's progress, so every chunk
// stamped before a moment the card has reached is queued before it.
//
// Nothing waits for the encoder: the writers queue and go on. An encoder
// that falls behind by more than half a second of pictures leaves pictures
// out (the one before stays on the screen; the account says how many); the
// sound is never left out. A queue past its limit, or a file that cannot be
// written (a full disk), ends the recording there with a finished file and a
// line in the account; the run goes on.
#pragma once

#include "audio/frame_sink.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace quandor {
class FileSink;
}

namespace quandor::record {

// A mutex whose holder runs at the priority of its highest waiter
// (PTHREAD_PRIO_INHERIT), for std::lock_guard and std::condition_variable_any.
class PriorityInheritingMutex {
public:
    PriorityInheritingMutex();
    ~PriorityInheritingMutex();
    PriorityInheritingMutex(const PriorityInheritingMutex&) = delete;
    PriorityInheritingMutex& operator=(const PriorityInheritingMutex&) = delete;
    void lock() { ::pthread_mutex_lock(&mutex_); }
    void unlock() { ::pthread_mutex_unlock(&mutex_); }
    bool try_lock() { return ::pthread_mutex_trylock(&mutex_) == 0; }

private:
    pthread_mutex_t mutex_;
};

struct RecorderOptions {
    std::string path; // .mkv or .mp4
    int columns = 80;
    int rows = 25;
    std::string fontPath;                     // empty: the console font findConsoleFont finds
    std::size_t queueLimitBytes = 256u << 20; // queued and not yet encoded
    std::uint64_t behindLimitPictures = 30;   // due and not yet made, before pictures are left out
    std::size_t heldLimitBytes = 256u << 20;  // encoded pictures waiting for the sound's rate
};

class Recorder {
public:
    // The emulated moment, in ticks of the PC's 1,193,182 Hz timer clock.
    using Clock = std::function<std::uint64_t()>;

    // The font read and the file created; null with error saying why.
    static std::unique_ptr<Recorder> open(const RecorderOptions& options, Clock clock, std::string& error);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Bytes as the user's terminal got them, now (any thread).
    void screenBytes(const char* bytes, std::size_t count);
    // The card's frames: one writer thread, as for every sink.
    FrameSink& sound() { return sound_; }
    // Once the sound's writer has ended: the last frames and pictures
    // encoded and the file finished. Once only; later calls do nothing.
    void finish();

    // What became of the recording, a line each, for the run's account.
    std::vector<std::string> account() const;

private:
    struct Event {
        enum class Kind { bytes, sound, progress, overflow, end } kind = Kind::bytes;
        std::uint64_t stamp = 0;          // bytes: the emulated moment
        double covered = 0;               // progress: emulated seconds the card's frames reach
        std::uint32_t rate = 0;           // sound
        std::string bytes;                // bytes
        std::vector<std::int16_t> frames; // sound
    };

    class SoundTap final : public FrameSink {
    public:
        explicit SoundTap(Recorder& recorder) : recorder_(recorder) {}
        void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override;

    private:
        Recorder& recorder_;
    };

    struct Encoder;

    explicit Recorder(Clock clock);
    void push(Event&& event); // lock_ held
    void run();
    void tapped(const std::int16_t* frames, std::size_t count, std::uint32_t rate); // lock_ held

    Clock clock_;
    RecorderOptions options_;
    SoundTap sound_{*this};
    std::unique_ptr<FileSink> soundFile_; // the card's frames at the sound's rate, as a WAV of the run has them
    std::unique_ptr<Encoder> encoder_;

    // Taken by the sound's real-time thread as well as by the encoder, which
    // runs below everything: priority inheritance lifts the encoder while it
    // holds the lock, so the sound never waits behind the threads in between.
    mutable PriorityInheritingMutex lock_;
    std::condition_variable_any queued_;
    std::deque<Event> queue_;          // lock_
    std::size_t queuedBytes_ = 0;      // lock_
    bool overflowed_ = false;          // lock_
    double covered_ = 0;               // lock_: seconds of the card's frames
    std::atomic<bool> stopped_{false}; // the encoder takes nothing more
    bool finished_ = false;
    std::thread thread_;
};

} // namespace quandor::record
