// The song's clock: every speed ticks a row is read from the pattern store
// and each cell decoded into its channel; the ticks in between run the tick
// effects. Nothing here touches the card: the voice passes act on the
// channels 4 and 5 interrupts later.
#include "module_format/module_format.h"
#include "player/player.h"
#include "player/tables.h"

namespace quandor {
namespace {

constexpr std::uint16_t lastRestartPosition = 119;
constexpr std::uint8_t maxVolume = 63;
constexpr std::uint8_t tonePortamento = 0x3;
constexpr std::uint8_t tonePortamentoVolumeSlide = 0x5;
constexpr std::uint8_t extended = 0xE;
constexpr std::uint8_t noteCut = 0xC;
constexpr std::uint8_t noteDelay = 0xD;

std::uint32_t rowBytes(const PlayerState& state) { return std::uint32_t{state.channelCount} * cellSize; }

void takeNextOrder(PlayerState& state) {
    // The order list holds 128 entries whatever songLength claims.
    if (state.orderPosition >= state.songLength || state.orderPosition >= state.orderTable.size())
        state.orderPosition = state.restartPosition <= lastRestartPosition ? state.restartPosition : 0;
    state.orderShown = static_cast<std::uint16_t>(state.orderPosition + 1);
    const std::uint32_t pattern = state.orderTable[state.orderPosition];
    // Breaks to rows 64 and 65 (D5E, D5F) would start past the pattern's end.
    const std::uint16_t startRow = state.breakRow < rowsPerPattern ? state.breakRow : 0;
    state.rowPointer = patternRowOffset(pattern, startRow, state.channelCount);
    state.row = startRow;
    state.breakRow = 0;
    state.orderPosition = static_cast<std::uint16_t>(state.orderPosition + 1);
}

void takeInstrument(const PlayerState& state, Channel& channel, std::uint16_t number) {
    const Instrument& instrument = state.instruments[number];
    channel.previousInstrument = channel.instrument;
    channel.instrument = number;
    channel.volume = instrument.volume < maxVolume ? instrument.volume : maxVolume;
    channel.trigger = triggerSampleSwitch;
    channel.sampleStart = instrument.cardStart;
    channel.finetuneRow = instrument.finetune & 0x0F;
    channel.loopMode = loopModeOnce;
    channel.sampleEnd = instrument.length;
    channel.loopStart = instrument.loopStart;
    channel.loopLength = instrument.loopLength;
    if (channel.loopLength > 2) {
        channel.loopMode = loopModeForward;
        const std::uint32_t loopEnd = std::uint32_t{channel.loopStart} + channel.loopLength;
        if (loopEnd <= channel.sampleEnd) channel.sampleEnd = static_cast<std::uint16_t>(loopEnd);
    }
}

void takeNote(Player& player, Channel& channel, std::size_t index, const DecodedCell& cell) {
    const PlayerState& state = player.state;
    channel.portaTarget = periodRow(channel)[noteOfPeriod(cell.period)];
    const std::uint8_t subCommand = cell.param >> 4;
    const std::uint8_t delay = cell.param & 0x0F;
    if (cell.command == tonePortamento || cell.command == tonePortamentoVolumeSlide) {
        // The note becomes the slide's target and does not start.
        if ((state.channelMask >> index) & 1) channel.volumeShown = channel.volume;
    } else if (cell.command == extended && subCommand == noteDelay && delay != 0) {
        // The tick effect starts it from portaTarget when tickInRow reaches the delay.
        channel.trigger = triggerNone;
    } else {
        channel.trigger = triggerNoteStart;
        channel.vibratoPosition = 0;
        channel.period = channel.portaTarget;
        channel.frequency = frequencyAtPeriod(player.card, channel.period);
    }
}

void playCell(Player& player, Channel& channel, std::size_t index, const DecodedCell& cell) {
    channel.lastVolume = channel.volume;
    // Numbers past the 31 instruments name none; note and effect still act.
    if (cell.instrument != 0 && cell.instrument <= instrumentCount)
        takeInstrument(player.state, channel, cell.instrument);
    if (cell.period != 0) takeNote(player, channel, index, cell);
    channel.arpeggioStep = 0;
    channel.effectCommand = cell.command;
    channel.effectParam = cell.param;
    // Commands from 7 up undo what a vibrato or arpeggio left in frequency;
    // note cut and delay keep it for their own tick.
    const std::uint8_t subCommand = cell.param >> 4;
    const bool keepsFrequency =
        cell.command < 7 || (cell.command == extended && (subCommand == noteCut || subCommand == noteDelay));
    if (!keepsFrequency) channel.frequency = frequencyAtPeriod(player.card, channel.period);
    applyRowEffect(player, channel);
    channel.tickInRow = 0;
}

} // namespace

void playerTick(Player& player) {
    PlayerState& state = player.state;
    state.tickCountdown = static_cast<std::uint16_t>(state.tickCountdown - 1);
    if (state.tickCountdown == 0) rowTick(player);
    else effectTick(player);
}

void effectTick(Player& player) {
    PlayerState& state = player.state;
    for (std::size_t i = 0; i < channelsInUse(state); ++i) {
        Channel& channel = state.channels[i];
        channel.lastVolume = channel.volume;
        channel.tickInRow = static_cast<std::uint16_t>(channel.tickInRow + 1);
        channel.arpeggioStep = channel.arpeggioStep >= 2 ? 0 : static_cast<std::uint16_t>(channel.arpeggioStep + 1);
        if (channel.effectCommand != 0 || channel.effectParam != 0) applyTickEffect(player, channel);
    }
}

void rowTick(Player& player) {
    PlayerState& state = player.state;
    // First, so that a speed command of this row can still shorten it.
    state.tickCountdown = state.speed;
    if (state.row >= rowsPerPattern) takeNextOrder(state);
    state.rowShown = state.row;

    // A row that would reach past the patterns (a store not matching the
    // order list) reads as empty cells rather than as foreign memory.
    const std::uint8_t* rowStart = nullptr;
    if (state.patternStore.bytes != nullptr && state.rowPointer <= state.patternStoreSize &&
        rowBytes(state) <= state.patternStoreSize - state.rowPointer)
        rowStart = state.patternStore.bytes + state.rowPointer;

    for (std::size_t i = 0; i < channelsInUse(state); ++i) {
        const DecodedCell cell = rowStart != nullptr ? decodeCell(rowStart + i * cellSize) : DecodedCell{};
        playCell(player, state.channels[i], i, cell);
    }

    state.row = static_cast<std::uint16_t>(state.row + 1);
    state.rowPointer += rowBytes(state);
}

} // namespace quandor
