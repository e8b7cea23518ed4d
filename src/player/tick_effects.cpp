// The tick-time half of the effects: the running effects and the timed
// events, on every player tick of a row after its rowTick. Slides, tone
// portamento, cut and delay move period and derive frequency from it;
// arpeggio and vibrato only set frequency from a period near it.
#include "player/player.h"
#include "player/tables.h"

namespace quandor {
namespace {

void setPeriod(const CardDriver& card, Channel& channel, std::uint16_t period) {
    channel.period = period;
    channel.frequency = frequencyAtPeriod(card, period);
}

void playArpeggio(const CardDriver& card, Channel& channel) {
    const std::uint16_t step = channel.arpeggioStep < 3 ? channel.arpeggioStep : 0;
    channel.frequency = frequencyAtPeriod(card, channel.arpeggioPeriods[step]);
}

void portamentoUp(const CardDriver& card, Channel& channel, std::uint8_t amount) {
    const std::uint16_t minPeriod = minPeriodOf(channel);
    const bool belowMin = channel.period < amount || channel.period - amount < minPeriod;
    setPeriod(card, channel, belowMin ? minPeriod : static_cast<std::uint16_t>(channel.period - amount));
}

// No lower bound: from period 0 the result is the amount itself, silent
// while below the table's first audible period.
void portamentoDown(const CardDriver& card, Channel& channel, std::uint8_t amount) {
    const std::uint16_t maxPeriod = maxPeriodOf(channel);
    const unsigned period = channel.period + amount;
    setPeriod(card, channel, period > maxPeriod ? maxPeriod : static_cast<std::uint16_t>(period));
}

// Stops on the target exactly and never passes it.
void tonePortamentoStep(const CardDriver& card, Channel& channel, std::uint16_t speed) {
    const std::uint16_t current = channel.period;
    const std::uint16_t target = channel.portaTarget;
    std::uint16_t next = current;
    if (current < target) {
        next = current + speed >= target ? target : static_cast<std::uint16_t>(current + speed);
    } else if (current > target) {
        next = current < speed || current - speed <= target ? target : static_cast<std::uint16_t>(current - speed);
    }
    setPeriod(card, channel, next);
}

// The position advances before it is read, so a note's first vibrato tick
// reads 4 x speed. The first half of the cycle lowers the period; the
// difference is formed in 16 bits without sign, so from a period smaller
// than the offset it wraps high and the clamp makes it maxPeriod.
void vibratoStep(const CardDriver& card, Channel& channel, std::uint8_t speedAndDepth) {
    const unsigned speed = speedAndDepth >> 4;
    const unsigned depth = speedAndDepth & 0x0F;
    const auto position = static_cast<std::uint16_t>((channel.vibratoPosition + 4 * speed) & 0xFF);
    channel.vibratoPosition = position;
    const unsigned offset = (vibratoSine[(position >> 2) & 31] * depth) >> 7;
    auto period =
        static_cast<std::uint16_t>((position & 0x80) == 0 ? channel.period - offset : channel.period + offset);
    const std::uint16_t minPeriod = minPeriodOf(channel);
    const std::uint16_t maxPeriod = maxPeriodOf(channel);
    if (period < minPeriod) period = minPeriod;
    if (period > maxPeriod) period = maxPeriod;
    channel.frequency = frequencyAtPeriod(card, period);
}

void slideVolume(Channel& channel, unsigned up, unsigned down) {
    const unsigned raised = channel.volume + up;
    const unsigned volume = raised > down ? raised - down : 0;
    channel.volume = static_cast<std::uint16_t>(volume > 63 ? 63 : volume);
}

// Retrigger counts again from 0, so it repeats every x ticks of the row.
void retrigger(Channel& channel, std::uint8_t x) {
    if (channel.tickInRow != x) return;
    channel.tickInRow = 0;
    channel.trigger = triggerNoteStart;
}

// The cut silences through the frequency alone; the volume stays.
void cutNote(Channel& channel, std::uint8_t x) {
    if (channel.tickInRow != x) return;
    channel.period = 0;
    channel.frequency = 0;
}

// The held-back note starts as rowTick would have started it.
void startDelayedNote(const CardDriver& card, Channel& channel, std::uint8_t x) {
    if (channel.tickInRow != x) return;
    channel.trigger = triggerNoteStart;
    channel.vibratoPosition = 0;
    setPeriod(card, channel, channel.portaTarget);
}

void applyExtendedTickEffect(const CardDriver& card, Channel& channel, std::uint8_t sub, std::uint8_t x) {
    switch (sub) {
    case 0x9: retrigger(channel, x); break;
    case 0xC: cutNote(channel, x); break;
    case 0xD: startDelayedNote(card, channel, x); break;
    default: break;
    }
}

} // namespace

void applyTickEffect(Player& player, Channel& channel) {
    const CardDriver& card = player.card;
    const std::uint8_t param = channel.effectParam;
    const auto x = static_cast<std::uint8_t>(param >> 4);
    const auto y = static_cast<std::uint8_t>(param & 0x0F);
    switch (channel.effectCommand) {
    case 0x0: playArpeggio(card, channel); break;
    case 0x1: portamentoUp(card, channel, param); break;
    case 0x2: portamentoDown(card, channel, param); break;
    case 0x3: tonePortamentoStep(card, channel, param); break;
    case 0x4: vibratoStep(card, channel, param); break;
    case 0x5:
        slideVolume(channel, x, y);
        tonePortamentoStep(card, channel, channel.portaSpeed);
        break;
    case 0x6:
        slideVolume(channel, x, y);
        vibratoStep(card, channel, static_cast<std::uint8_t>(channel.vibratoSpeed + channel.vibratoDepth));
        break;
    case 0xA: slideVolume(channel, x, x != 0 ? 0 : y); break;
    case 0xE: applyExtendedTickEffect(card, channel, x, y); break;
    default: break;
    }
}

} // namespace quandor
