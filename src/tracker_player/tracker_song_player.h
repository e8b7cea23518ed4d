// The tracker-compatible player behind the song player interface: any MOD
// of 1 to 32 channels, played as ProTracker 2.3 plays 4 channels and as the
// PC trackers play other counts, one card voice a channel. The timer stays
// at the launcher's divisor (about 1000 interrupts a second); ticks of
// 2.5 / tempo seconds fall between interrupts by an exact accumulator in
// PIT clocks.
#pragma once

#include "driver/card.h"
#include "platform/platform.h"
#include "platform/timing.h"
#include "song/song_player.h"
#include "tracker_module/tracker_module.h"
#include "tracker_player/card_voices.h"
#include "tracker_player/song_replay.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quandor::tracker {

// Why a song did not start (Started::loadError).
enum class LoadError : std::uint16_t {
    none = 0,
    cannotOpen = 1,  // the file is not there or cannot be opened
    cannotRead = 2,  // a read failed
    notAModule = 3,  // the reader refused the bytes (lastReadError says why)
    notAMod = 4,     // a module of a form the player does not play
    badChannels = 5, // not 1 to 32 channels
};
const char* loadErrorText(std::uint16_t code);

// PIT clocks of one tick at tempo 1: 1,193,182 x 2.5 (a tick lasts 2.5 / tempo seconds).
inline constexpr std::uint64_t tickClocks = pitClockHz * 5 / 2;
static_assert(tickClocks == 2'982'955);

class TrackerSongPlayer final : public song::SongPlayer {
public:
    TrackerSongPlayer(Platform& platform, CardPortIo& ports);
    ~TrackerSongPlayer() override;

    song::PlayerKind kind() const override { return song::PlayerKind::tracker; }
    Started start(std::uint16_t port, const char* fileName) override;
    // Starts a module already read (the tests' in-memory modules).
    Started start(std::uint16_t port, Module module);
    void stop() override;
    void interrupt() override;
    bool nextInterruptReadsRow() const override;
    std::uint64_t interruptsBeforeNextRow() const override;
    song::SongPosition position() const override;
    song::SongPace pace() const override;
    unsigned songLength() const override;
    void seekToOrder(std::uint16_t order, song::SongPace pace) override;
    song::SongView view() const override;
    void setMuted(unsigned channel, bool muted) override;

    // What the reader mended and what did not fit in card memory, one line each.
    const std::vector<std::string>& notices() const { return notices_; }
    // What the reader remarked of the file, which plays as it is.
    const std::vector<std::string>& remarks() const { return module_.remarks; }
    // The module as read (empty while stopped).
    const Module& module() const { return module_; }
    const std::string& lastReadError() const { return readError_; }
    // F00 was read: no row is read again (until a seek).
    bool ended() const { return replay_->ended(); }
    const SongReplay& replay() const { return *replay_; }

private:
    static void entry(void* context);
    std::uint64_t step() const { return std::uint64_t{playerTimerDivisor} * replay_->tempo(); }

    Platform& platform_;
    CardDriver card_;
    Module module_;
    std::unique_ptr<SongReplay> replay_; // the module's form's replay
    CardVoices voices_;
    std::bitset<32> muted_;
    std::vector<std::string> notices_;
    std::string readError_;

    bool hooked_ = false;
    TimerHandler saved_{};
    std::uint64_t accumulator_ = 0; // PIT clocks towards the next tick
    unsigned sinceTick_ = 0;        // interrupts since the last tick
    unsigned chainCountdown_ = 0;
};

// What the tools call for --player tracker.
std::unique_ptr<song::SongPlayer> makeTrackerPlayer(Platform& platform, CardPortIo& ports);

} // namespace quandor::tracker
