// The row-time half of the effects: what a cell's effect does on the rowTick
// that reads it, after the cell's instrument and note are in the channel.
#include "player/player.h"
#include "player/tables.h"

namespace quandor {
namespace {

std::uint16_t noteAbove(unsigned note, unsigned steps) {
    const unsigned raised = note + steps;
    return static_cast<std::uint16_t>(raised < 35 ? raised : 35);
}

// The three periods are the table's: a period that a slide left between two
// notes snaps to the note below it.
void computeArpeggio(Channel& channel, std::uint8_t x, std::uint8_t y) {
    const auto& row = periodRow(channel);
    const unsigned note = noteOfPeriod(channel.period);
    channel.arpeggioPeriods[0] = row[noteAbove(note, 0)];
    channel.arpeggioPeriods[1] = row[noteAbove(note, x)];
    channel.arpeggioPeriods[2] = row[noteAbove(note, y)];
}

// 300 goes on with the last speed given; the tick action reads the speed in
// force from effectParam.
void rememberPortaSpeed(Channel& channel) {
    if (channel.effectParam != 0) channel.portaSpeed = channel.effectParam;
    channel.effectParam = static_cast<std::uint8_t>(channel.portaSpeed);
}

// Each nibble is remembered by itself: 40y changes the depth only, 4x0 the
// speed only.
void rememberVibrato(Channel& channel, std::uint8_t x, std::uint8_t y) {
    const std::uint8_t depth = y != 0 ? y : channel.vibratoDepth;
    const std::uint8_t speedHigh = x != 0 ? static_cast<std::uint8_t>(x << 4) : channel.vibratoSpeed;
    channel.vibratoDepth = depth;
    channel.vibratoSpeed = speedHigh;
    channel.effectParam = static_cast<std::uint8_t>(speedHigh | depth);
}

void setSampleOffset(Channel& channel, std::uint8_t pages) {
    if (channel.sampleEnd == 0) {
        channel.sampleOffset = 0; // no sample: no offset to start from
        return;
    }
    const std::uint16_t offset = static_cast<std::uint16_t>(pages << 8);
    channel.sampleOffset = offset < channel.sampleEnd ? offset : static_cast<std::uint16_t>(channel.sampleEnd - 1);
}

// Row 63 lets the end of this row bring row to 64, so the next rowTick
// takes an order.
void jumpToOrder(PlayerState& state, std::uint8_t order) {
    state.row = 63;
    state.orderPosition = order;
}

// The two digits are read as decimal, but a low digit of 10 to 15 counts
// with its value; D5E and D5F give rows 64 and 65, which the next pattern
// start deals with.
void breakPattern(PlayerState& state, std::uint8_t param) {
    state.row = 63;
    const unsigned digits = param < 0x64 ? param : 0x63;
    state.breakRow = static_cast<std::uint16_t>(10 * (digits >> 4) + (digits & 0x0F));
}

// rowTick has already reloaded tickCountdown from the old speed, so the new
// speed is set there too: this row already lasts the new number of ticks.
void setSpeedOrTempo(Player& player, std::uint8_t param) {
    if (param == 0) return;
    if (param < 32) {
        player.state.speed = param;
        player.state.tickCountdown = param;
        return;
    }
    setTempo(player, param);
}

void finePortamentoUp(Channel& channel, std::uint8_t x) {
    const std::uint16_t minPeriod = minPeriodOf(channel);
    if (channel.period < x || channel.period - x < minPeriod) {
        channel.period = minPeriod;
        return;
    }
    channel.period = static_cast<std::uint16_t>(channel.period - x);
}

void finePortamentoDown(Channel& channel, std::uint8_t x) {
    const std::uint16_t maxPeriod = maxPeriodOf(channel);
    const unsigned period = channel.period + x;
    channel.period = static_cast<std::uint16_t>(period > maxPeriod ? maxPeriod : period);
}

void fineVolumeUp(Channel& channel, std::uint8_t x) {
    const unsigned volume = channel.volume + x;
    channel.volume = static_cast<std::uint16_t>(volume > 63 ? 63 : volume);
}

void fineVolumeDown(Channel& channel, std::uint8_t x) {
    channel.volume = static_cast<std::uint16_t>(channel.volume > x ? channel.volume - x : 0);
}

void applyExtendedRowEffect(Channel& channel, std::uint8_t sub, std::uint8_t x) {
    switch (sub) {
    case 0x1: finePortamentoUp(channel, x); break;
    case 0x2: finePortamentoDown(channel, x); break;
    case 0xA: fineVolumeUp(channel, x); break;
    case 0xB: fineVolumeDown(channel, x); break;
    default: break; // E9x, ECx, EDx act on the effect ticks; the rest do nothing
    }
}

} // namespace

void applyRowEffect(Player& player, Channel& channel) {
    const std::uint8_t param = channel.effectParam;
    const auto x = static_cast<std::uint8_t>(param >> 4);
    const auto y = static_cast<std::uint8_t>(param & 0x0F);
    switch (channel.effectCommand) {
    case 0x0: computeArpeggio(channel, x, y); break;
    case 0x3: rememberPortaSpeed(channel); break;
    case 0x4: rememberVibrato(channel, x, y); break;
    case 0x9: setSampleOffset(channel, param); break;
    case 0xB: jumpToOrder(player.state, param); break;
    case 0xC: channel.volume = param < 63 ? param : 63; break;
    case 0xD: breakPattern(player.state, param); break;
    case 0xE: applyExtendedRowEffect(channel, x, y); break;
    case 0xF: setSpeedOrTempo(player, param); break;
    default: break;
    }
}

} // namespace quandor
