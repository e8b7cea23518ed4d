// What the card side and the view read from a song's logic, whatever the
// module's form: the replay interface the player drives (one tick at a
// time) and, per channel, what its voice should do and sound like after a
// tick. Each form's replay (MOD: replay.h, XM: xm_replay.h) fills it.
#pragma once

#include "tracker_module/tracker_module.h"

#include <cstdint>
#include <vector>

namespace quandor::tracker {

inline constexpr unsigned maxChannels = 32;

// A voice's frequency in 1/256 Hz; its level 0..fullLevel, linear in amplitude.
inline constexpr std::uint32_t frequencyScale = 256;
inline constexpr std::uint16_t fullLevel = 4096;

// What the voice passes must do with a channel's voice after a tick.
enum class VoiceStart : std::uint8_t {
    none,
    note, // start sample `playingSample` of instrument `playing` at `startOffset` (frames)
    swap, // when the playing sample ends or loops, go on with `sample` (ProTracker)
    stop, // silence the voice (an offset past a one-shot sample's end)
};

struct ReplayChannel {
    // The instrument taken (1-based; 0 none) and the one a ProTracker swap
    // goes to (0-based; -1 none); the instrument and its sample the voice
    // plays now (-1 none).
    std::uint8_t instrument = 0;
    int sample = -1;
    int playing = -1;
    std::uint8_t playingSample = 0;
    std::uint8_t note = 0;       // the module's numbering; 0 none
    std::uint16_t outPeriod = 0; // what sounds this tick, in the form's periods (shown)
    int outVolume = 0;           // 0..64 (shown)
    std::uint8_t pan = 8;        // the card's 0..15
    std::uint8_t effect = 0;     // the row's effect (shown)
    std::uint8_t param = 0;

    // Left for the voice passes by this tick.
    VoiceStart start = VoiceStart::none;
    std::uint32_t startOffset = 0;
    std::uint32_t frequency = 0; // 1/256 Hz; 0 silent
    std::uint16_t level = 0;     // 0..fullLevel
};

// A byte of a sample that EFx changed: the card's copy must change too.
struct SampleChange {
    int sample = 0; // the instrument (0-based); its first sample
    std::uint32_t frame = 0;
};

class SongReplay {
public:
    virtual ~SongReplay() = default;

    // The module must outlive the replay; a replay may change its sample data.
    virtual void begin(Module& module) = 0;
    // One tick: a row read on its first tick, the effects on the others.
    virtual void tick() = 0;
    // Where the next tick reads: order (0-based) at row 0, with that pace.
    virtual void seek(unsigned order, unsigned speed, unsigned tempo) = 0;

    // The next tick reads a row (and the song has not ended).
    virtual bool nextTickReadsRow() const = 0;
    // Ticks from now before the one that reads the next row (0: the next).
    virtual unsigned ticksBeforeRow() const = 0;
    // No more rows are read (the song stopped).
    virtual bool ended() const = 0;
    // No row comes again: the song ended or ends with the row being played.
    virtual bool ending() const = 0;

    virtual unsigned channelCount() const = 0;
    virtual unsigned speed() const = 0;
    virtual unsigned tempo() const = 0;
    virtual unsigned tickInRow() const = 0;
    virtual unsigned orderShown() const = 0; // from 1; 0 before the first row
    virtual unsigned rowShown() const = 0;
    virtual std::uint64_t ticksPlayed() const = 0;
    virtual const ReplayChannel& channel(unsigned c) const = 0;
    // The sample bytes the replay changed this tick.
    virtual const std::vector<SampleChange>& sampleChanges() const = 0;
};

} // namespace quandor::tracker
