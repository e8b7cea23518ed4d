// The timer hook: about 1000 interrupts a second, a 32-bit phase accumulator
// whose carries are the player ticks, the two voice passes 4 and 5 interrupts
// after each tick, and every 55th interrupt passed on to the previous handler.
#include "platform/timing.h"
#include "player/player.h"

namespace quandor {
namespace {

constexpr std::uint16_t standardDivisor = 0; // 65,536: the timer's own 18.2 Hz
constexpr std::uint16_t chainInterval = 55;  // 55 x playerTimerDivisor is close to 65,536
constexpr std::uint16_t interruptsPerSecond = 1000;
constexpr std::uint16_t defaultTickRate = 50;
constexpr std::uint16_t firstTickCountdown = 20; // the first carry then comes at interrupt 21
constexpr std::uint16_t rampDownInterrupt = 4;
constexpr std::uint16_t updateInterrupt = 5;

// floor(rate x 2^32 / 1000) in two 16-bit quotients: the high half, then the
// remainder carried into the low half. The two steps give the exact floor.
std::uint32_t tickStepFor(std::uint16_t ticksPerSecond) {
    const std::uint32_t high = (std::uint32_t{ticksPerSecond} << 16) / interruptsPerSecond;
    const std::uint32_t remainder = (std::uint32_t{ticksPerSecond} << 16) % interruptsPerSecond;
    const std::uint32_t low = (remainder << 16) / interruptsPerSecond;
    return (high << 16) | low;
}

} // namespace

void resetSongPosition(Player& player) {
    PlayerState& state = player.state;
    state.row = 64;
    state.orderPosition = 0;
    state.speed = 6;
    state.tickCountdown = 1;
}

void startPlayback(Player& player) {
    PlayerState& state = player.state;
    player.platform.disableInterrupts();
    state.clockDivider = chainInterval;
    for (std::size_t i = 0; i < state.channelCount && i < state.channels.size(); ++i) {
        state.channels[i].frequency = 0;
        state.channels[i].volume = 0;
    }
    state.savedTimerHandler = player.platform.readTimerVector();
    player.platform.writeTimerVector(TimerHandler{&timerInterruptEntry, &player});
    state.timerHooked = true;
    player.platform.setTimerDivisor(playerTimerDivisor);
    state.tickStep = tickStepFor(defaultTickRate);
    state.tickAccumulator = 0;
    state.msSinceTick = firstTickCountdown;
    state.msCounter = 0;
    state.ticksPlayed = 0;
    setMixControl(player.card, mixOutputOn);
    player.platform.enableInterrupts();
}

void stopPlayback(Player& player) {
    PlayerState& state = player.state;
    player.platform.disableInterrupts();
    setMixControl(player.card, mixOutputOff);
    player.platform.setTimerDivisor(standardDivisor);
    // Without a start before it the vector still holds the original handler.
    if (state.timerHooked) {
        player.platform.writeTimerVector(state.savedTimerHandler);
        state.timerHooked = false;
    }
    player.platform.enableInterrupts();
    silenceVoices(player.card, activeVoiceCount);
}

void setTempo(Player& player, std::uint8_t value) {
    const auto ticksPerSecond = static_cast<std::uint16_t>((2u * value) / 5u);
    player.state.tickStep = tickStepFor(ticksPerSecond);
}

void timerInterrupt(Player& player) {
    PlayerState& state = player.state;
    player.platform.acknowledgeInterrupt();
    player.platform.enableInterrupts();
    state.msCounter += 1;
    state.msSinceTick = static_cast<std::uint16_t>(state.msSinceTick + 1);

    const std::uint32_t before = state.tickAccumulator;
    state.tickAccumulator += state.tickStep;
    // One job per interrupt: a tick and the voice passes each need most of a
    // millisecond and must never overlap on the card's registers.
    if (state.tickAccumulator < before) {
        state.msSinceTick = 0;
        ++state.ticksPlayed;
        playerTick(player);
    } else if (state.msSinceTick == rampDownInterrupt) {
        rampDownVoices(player);
    } else if (state.msSinceTick == updateInterrupt) {
        updateVoices(player);
    }

    state.clockDivider = static_cast<std::uint16_t>(state.clockDivider - 1);
    if (state.clockDivider == 0) {
        state.clockDivider = chainInterval;
        player.platform.chainToSavedHandler(state.savedTimerHandler);
    }
}

bool nextInterruptReadsRow(const PlayerState& state) {
    const bool carries = std::uint64_t{state.tickAccumulator} + state.tickStep > 0xFFFF'FFFFu;
    return state.timerHooked && carries && state.tickCountdown == 1;
}

std::uint64_t interruptsBeforeNextRow(const PlayerState& state) {
    if (!state.timerHooked || state.tickStep == 0 || state.tickCountdown == 0) return 0;
    const std::uint64_t carried = (std::uint64_t{state.tickCountdown} << 32) - state.tickAccumulator;
    return (carried + state.tickStep - 1) / state.tickStep - 1;
}

void seekToOrder(PlayerState& state, std::uint16_t order, std::uint16_t speed, std::uint32_t tickStep) {
    state.orderPosition = order;
    state.row = 64;
    state.breakRow = 0;
    state.tickCountdown = 1;
    state.speed = speed;
    state.tickStep = tickStep;
}

void timerInterruptEntry(void* context) { timerInterrupt(*static_cast<Player*>(context)); }

} // namespace quandor
