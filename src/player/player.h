// The playback engine: the scheduler driven by the timer interrupt, the row
// sequencer, the effects and the voice passes, all over one PlayerState.
#pragma once

#include "driver/card.h"
#include "platform/platform.h"
#include "player/state.h"

namespace quandor {

struct Player {
    Player(Platform& machine, CardDriver& soundCard) : platform(machine), card(soundCard) {}

    Platform& platform;
    CardDriver& card;
    PlayerState state;
};

// Scheduler (timer hook).
void resetSongPosition(Player& player);
void startPlayback(Player& player);
void stopPlayback(Player& player);
void setTempo(Player& player, std::uint8_t value);
void timerInterrupt(Player& player);
// The player tick that the next timer interrupt brings reads a row: the
// handler is hooked, the accumulator carries and the tick countdown ends.
bool nextInterruptReadsRow(const PlayerState& state);
// The interrupts from now on that surely read no row. The player reads one
// on the tick that takes tickCountdown from 1 to 0, ticks fall where the
// accumulator carries, and neither the countdown nor the tick step changes
// between two rows; so the row is read on the interrupt that completes the
// countdown's carry. 0 when the handler is not hooked.
std::uint64_t interruptsBeforeNextRow(const PlayerState& state);
// Moves the song to order (0-based) at its next player tick, with the speed
// and tick step it has there: the next tick reads a row, and at row 64 it
// takes the order first, so a pending pattern break is dropped.
void seekToOrder(PlayerState& state, std::uint16_t order, std::uint16_t speed, std::uint32_t tickStep);
// The timer vector entry: context is the Player.
void timerInterruptEntry(void* context);

// Row sequencer.
void playerTick(Player& player);
void rowTick(Player& player);
void effectTick(Player& player);

// Effects.
void applyRowEffect(Player& player, Channel& channel);
void applyTickEffect(Player& player, Channel& channel);

// Voice passes.
void rampDownVoices(Player& player);
void updateVoices(Player& player);
std::uint16_t scaleVolume(const PlayerState& state, std::uint16_t volume);

} // namespace quandor
