// The one record of the music player: song-wide values, the order list, eight
// channels, 31 instruments and the scheduler's fields.
#pragma once

#include "driver/registers.h"
#include "platform/platform.h"

#include <array>
#include <cstdint>

namespace quandor {

// What updateVoices does with a channel's voice after the tick that set it.
inline constexpr std::uint16_t triggerNone = 0;
inline constexpr std::uint16_t triggerSampleSwitch = 1; // the row named an instrument, started no note
inline constexpr std::uint16_t triggerNoteStart = 2;    // the row, a retrigger or a delay starts a note

// A channel's loop mode is the voice control value that sets its voice running.
inline constexpr std::uint16_t loopModeOnce = 0;
inline constexpr std::uint16_t loopModeForward = voiceLoopBit;

struct Channel {
    std::uint32_t sampleStart = 0;
    std::uint16_t frequency = 0;
    std::uint16_t volume = 0;
    std::uint16_t lastVolume = 0;
    std::uint16_t finetuneRow = 0; // plain row index 0 to 15
    std::uint16_t loopStart = 0;
    std::uint16_t loopLength = 0;
    std::uint16_t sampleEnd = 0;
    std::uint16_t period = 0;
    std::uint8_t effectCommand = 0;
    std::uint8_t effectParam = 0;
    std::uint16_t vibratoPosition = 0;
    std::uint8_t vibratoDepth = 0;
    std::uint8_t vibratoSpeed = 0; // speed * 16
    std::uint16_t portaTarget = 0;
    std::uint16_t portaSpeed = 0;
    std::uint16_t tickInRow = 0;
    std::uint16_t instrument = 0;
    std::uint16_t previousInstrument = 0;
    std::array<std::uint16_t, 3> arpeggioPeriods{};
    std::uint16_t arpeggioStep = 0; // plain index 0 to 2
    std::uint16_t trigger = triggerNone;
    std::uint16_t loopMode = loopModeOnce;
    std::uint16_t sampleOffset = 0;
    std::uint16_t volumeShown = 0;
    // Set when this channel's voice got end address and loop start from the
    // song now loaded; cleared for all channels when a load begins.
    bool voiceAddressesLoaded = false;
};

struct Instrument {
    std::uint32_t cardStart = 0; // 24 bits
    std::uint16_t length = 0;
    std::uint8_t volume = 0;
    std::uint16_t finetune = 0;
    std::uint16_t loopStart = 0;
    std::uint16_t loopLength = 0;
};

inline constexpr int maxChannels = 8;
inline constexpr int instrumentCount = 31;

struct PlayerState {
    // Song-wide values.
    std::uint16_t channelCount = 4;
    std::uint16_t channelMask = 0x00FF;
    std::uint16_t masterVolume = 64;
    std::uint16_t speed = 0;
    std::uint16_t tickCountdown = 0;
    std::uint16_t row = 0;
    std::uint16_t rowShown = 0;
    std::uint16_t orderPosition = 0;
    std::uint16_t orderShown = 0;
    std::uint8_t songLength = 0;
    std::uint8_t restartPosition = 0;
    std::array<std::uint8_t, 128> orderTable{};
    std::uint16_t breakRow = 0;
    std::uint32_t rowPointer = 0;       // byte offset into the pattern store
    MemoryBlock patternStore{};         // held by the loader from a load to freePatternStore
    std::uint32_t patternStoreSize = 0; // bytes of the store that hold patterns

    std::array<Channel, maxChannels> channels{};
    std::array<Instrument, instrumentCount + 1> instruments{}; // entry 0 unused

    // Scheduler.
    std::uint32_t tickStep = 0;
    std::uint32_t tickAccumulator = 0;
    std::uint16_t msSinceTick = 0;
    std::uint32_t msCounter = 0;
    std::uint16_t clockDivider = 0;
    // The player ticks since startPlayback: for what shows or traces the
    // song; the player itself never reads it.
    std::uint64_t ticksPlayed = 0;
    TimerHandler savedTimerHandler{};
    bool timerHooked = false;
};

// The channels the row sequencer and the voice passes walk: the song's count,
// never more than the record holds.
inline std::size_t channelsInUse(const PlayerState& state) {
    return state.channelCount < maxChannels ? state.channelCount : maxChannels;
}

} // namespace quandor
