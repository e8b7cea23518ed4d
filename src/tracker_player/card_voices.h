// The card's side of the tracker player: the samples in card memory, one
// voice a channel, and the two voice passes that carry a tick's result to
// the card (the launcher's player's scheme: fade first what is about to
// jump, then place, start and set every voice).
#pragma once

#include "driver/card.h"
#include "tracker_player/song_replay.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace quandor::tracker {

// The card's 16-bit volume for a channel volume 0..64 at a channel count:
// the launcher's full volume (0xDF80, about -12 dB) for up to 8 channels,
// and 8 / N of that amplitude above, so N full-volume channels at the
// default pans add up to no more than full scale on either side.
std::array<std::uint16_t, 65> cardVolumes(unsigned channels);
// The same for every level 0..fullLevel (a channel volume v is level v x 64).
std::vector<std::uint16_t> cardLevels(unsigned channels);

class CardVoices {
public:
    // Resets the card for the song's channels (at least 14 voices active),
    // uploads its samples (the 16-bit ones first, each inside one 256 KB
    // bank, then the 8-bit ones, in instrument order) and parks every voice
    // on silence. Returns what did not fit, one notice a sample.
    std::vector<std::string> setUp(CardDriver& card, const Module& module);

    // On the tick's own interrupt: the sample bytes EFx changed, into card memory.
    void writeSampleChanges(CardDriver& card, const SongReplay& replay);
    // One interrupt after a tick: the voices about to start or stop fade out.
    void rampDown(CardDriver& card, const SongReplay& replay);
    // Three interrupts later: starts, swaps and stops, then every voice's
    // volume, frequency and pan; the notes of a tick start together.
    void update(CardDriver& card, const SongReplay& replay, const std::bitset<32>& muted);
    // Every voice of the song stopped at the ramp floor.
    void silence(CardDriver& card);

    unsigned activeVoices() const { return activeVoices_; }
    // The instrument's (0-based) sample is in card memory.
    bool loaded(int instrument, unsigned sample = 0) const;

private:
    struct Placement {
        bool loaded = false;
        bool sixteenBit = false;
        std::uint32_t address = 0; // byte address of the first frame
    };
    struct Voice {
        std::uint16_t volume = 0; // the card value last asked for
        std::uint16_t frequency = 0xFFFF;
        std::uint8_t pan = 0xFF;
        int playing = -1; // the instrument, and its sample
        unsigned playingSample = 0;
        bool looping = false;
        std::uint8_t control = 0;    // the voice control it runs with (loop, bidirectional, 16-bit)
        std::uint32_t loopStart = 0; // card addresses of the loop it plays
        int swapTo = -1;             // ProTracker's sample swap, waiting for the end or the loop's turn
        std::uint32_t lastPosition = 0;
        bool startNow = false;
        bool rampRunning = false; // a ramp started in this pass may still run
    };
    const Placement* placement(int instrument, unsigned sample) const;
    void program(CardDriver& card, Voice& voice, int instrument, unsigned sample, std::uint32_t offset);
    void pollSwap(CardDriver& card, Voice& voice);
    void setVolume(CardDriver& card, Voice& voice, std::uint16_t value);
    void rampTo(CardDriver& card, Voice& voice, std::uint16_t value);
    void passBegins();
    // The card volume the channel asks of its voice now.
    std::uint16_t targetVolume(const ReplayChannel& ch, const Voice& voice, bool muted) const;

    const Module* module_ = nullptr;
    unsigned channels_ = 0;
    unsigned activeVoices_ = 14;
    std::vector<std::uint16_t> levels_;
    std::vector<Placement> placements_;    // every instrument's samples in turn
    std::vector<std::size_t> firstSample_; // each instrument's first in placements_
    std::array<Voice, maxChannels> voices_{};
};

} // namespace quandor::tracker
