// A tracker player on the headless machine, with in-memory modules made in
// a few cells, and every tick it plays taken as the player shows it.
#pragma once

#include "machine/headless_machine.h"
#include "tracker_player/periods.h"
#include "tracker_player/tracker_song_player.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quandor::tracker::test {

inline constexpr std::uint16_t port = 0x220;

// Notes by name, the module's numbering (C-1 is 37).
inline constexpr std::uint8_t noteC1 = 37, noteC2 = 49, noteD2 = 51, noteA2 = 58, noteC3 = 61, noteB3 = 72;

inline Sample tone(std::uint32_t length, std::uint8_t volume = 64, std::int8_t finetune = 0,
                   std::uint32_t loopStart = 0, std::uint32_t loopLength = 0) {
    Sample s;
    s.length = s.storedLength = length;
    s.data.resize(length);
    for (std::uint32_t i = 0; i < length; ++i) s.data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    s.volume = volume;
    s.finetune = finetune;
    if (loopLength != 0) {
        s.loop = LoopKind::forward;
        s.loopStart = loopStart;
        s.loopLength = loopLength;
    }
    return s;
}

// Patterns of 64 empty rows, played in order, and two instruments: a long
// looped tone at volume 48 and a short one-shot one at 40.
inline Module makeModule(unsigned channels, unsigned patterns = 1) {
    Module m;
    m.channels = channels;
    for (unsigned p = 0; p < patterns; ++p) {
        Pattern pattern;
        pattern.cells.resize(64 * channels);
        m.patterns.push_back(pattern);
        m.orders.push_back(static_cast<std::uint8_t>(p));
    }
    for (const Sample& s : {tone(4000, 48, 0, 0, 4000), tone(600, 40)}) {
        Instrument instrument;
        instrument.samples.push_back(s);
        m.instruments.push_back(instrument);
    }
    return m;
}

inline Cell& at(Module& m, unsigned pattern, unsigned row, unsigned channel) {
    return m.patterns[pattern].cells[row * m.channels + channel];
}

inline Cell noteCell(std::uint8_t note, std::uint8_t instrument = 0, std::uint8_t effect = 0, std::uint8_t param = 0) {
    Cell c;
    c.note = note;
    c.period = note != 0 ? periodOf(0, note - firstTableNote) : 0;
    c.instrument = instrument;
    c.effect = effect;
    c.param = param;
    return c;
}
inline Cell effectCell(std::uint8_t effect, std::uint8_t param) { return noteCell(0, 0, effect, param); }

struct ChannelShot {
    std::uint16_t period = 0;
    std::uint16_t volume = 0;
    std::uint8_t pan = 0;
    std::uint8_t note = 0;
    VoiceStart start = VoiceStart::none;
    std::uint32_t startOffset = 0; // frames, with a start
};

struct TickShot {
    unsigned order = 0; // from 1
    unsigned row = 0;
    unsigned tick = 0;
    unsigned speed = 0;
    std::vector<ChannelShot> channels;
};

// A channel's shown periods and volumes over count ticks from tick `from`
// (fewer where the shots end).
inline std::vector<unsigned> periods(const std::vector<TickShot>& shots, unsigned channel, unsigned from,
                                     unsigned count) {
    std::vector<unsigned> out;
    for (unsigned i = from; i < from + count && i < shots.size(); ++i) out.push_back(shots[i].channels[channel].period);
    return out;
}
inline std::vector<unsigned> volumes(const std::vector<TickShot>& shots, unsigned channel, unsigned from,
                                     unsigned count) {
    std::vector<unsigned> out;
    for (unsigned i = from; i < from + count && i < shots.size(); ++i) out.push_back(shots[i].channels[channel].volume);
    return out;
}

class PlayerRig {
public:
    PlayerRig() : machine(HeadlessOptions{}), player(machine, machine.ports()) {}

    bool start(Module module) { return player.start(port, std::move(module)).playing; }

    // Runs interrupts until the player has played count more ticks (or
    // the song ended), taking each tick as shown.
    std::vector<TickShot> playTicks(unsigned count) {
        std::vector<TickShot> shots;
        std::uint64_t seen = player.view().ticksPlayed;
        for (std::uint64_t guard = 0; shots.size() < count && guard < 100'000; ++guard) {
            machine.stepInterrupts(1);
            const song::SongView view = player.view();
            if (view.ticksPlayed == seen) continue;
            seen = view.ticksPlayed;
            TickShot shot{view.position.order, view.position.row, view.tick, view.speed, {}};
            for (unsigned c = 0; c < view.channelCount; ++c) {
                const auto& ch = view.channels[c];
                const ReplayChannel& played = player.replay().channel(c);
                shot.channels.push_back({ch.period, ch.volume, ch.pan, ch.note, played.start, played.startOffset});
            }
            shots.push_back(shot);
        }
        return shots;
    }
    // Lets the voice passes after the last tick reach the card.
    void settle() { machine.deliverInterrupts(5); }

    HeadlessMachine machine;
    TrackerSongPlayer player;
};

// The ticks at which a channel's voice was told to start a note.
inline std::vector<unsigned> startTicks(const std::vector<TickShot>& shots, unsigned channel) {
    std::vector<unsigned> ticks;
    for (unsigned i = 0; i < shots.size(); ++i)
        if (shots[i].channels[channel].start == VoiceStart::note) ticks.push_back(i);
    return ticks;
}

// The rows read, as order x 100 + row (orders from 1); a row that EEx
// repeats counts once a repeat.
inline std::vector<unsigned> rowsPlayed(const std::vector<TickShot>& shots) {
    std::vector<unsigned> rows;
    for (const TickShot& s : shots)
        if (s.tick == 0) rows.push_back(s.order * 100 + s.row);
    return rows;
}

} // namespace quandor::tracker::test
