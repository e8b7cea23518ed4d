// The card's side of the tracker player: the samples in card memory, one
// voice a channel, and the two voice passes that carry a tick's result to
// the card (the launcher's player's scheme: fade first what is about to
// jump, then place, start and set every voice).
#pragma once

#include "driver/card.h"
#include "tracker_player/replay.h"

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

class CardVoices {
public:
    // Resets the card for the song's channels (at least 14 voices active),
    // uploads its samples in instrument order and parks every voice on
    // silence. Returns what did not fit, one notice a sample.
    std::vector<std::string> setUp(CardDriver& card, const Module& module);

    // On the tick's own interrupt: the sample bytes EFx changed, into card memory.
    void writeSampleChanges(CardDriver& card, const Replay& replay);
    // One interrupt after a tick: the voices about to start or stop fade out.
    void rampDown(CardDriver& card, const Replay& replay);
    // Three interrupts later: starts, swaps and stops, then every voice's
    // volume, frequency and pan; the notes of a tick start together.
    void update(CardDriver& card, const Replay& replay, const std::bitset<32>& muted);
    // Every voice of the song stopped at the ramp floor.
    void silence(CardDriver& card);

    unsigned activeVoices() const { return activeVoices_; }
    bool loaded(int sample) const;

private:
    struct Placement {
        bool loaded = false;
        std::uint32_t address = 0;
    };
    struct Voice {
        std::uint16_t volume = 0; // the card value last asked for
        std::uint16_t frequency = 0xFFFF;
        std::uint8_t pan = 0xFF;
        int playing = -1;
        bool looping = false;
        std::uint32_t loopStart = 0; // card addresses of the loop it plays
        int swapTo = -1;             // ProTracker's sample swap, waiting for the end or the loop's turn
        std::uint32_t lastPosition = 0;
        bool startNow = false;
    };
    void program(CardDriver& card, Voice& voice, int sample, std::uint32_t offset);
    void pollSwap(CardDriver& card, Voice& voice);
    void setVolume(CardDriver& card, Voice& voice, std::uint16_t value);

    const Module* module_ = nullptr;
    unsigned channels_ = 0;
    unsigned activeVoices_ = 14;
    std::array<std::uint16_t, 65> volumes_{};
    std::vector<Placement> placements_;
    std::array<Voice, maxChannels> voices_{};
};

} // namespace quandor::tracker
