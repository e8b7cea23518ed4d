// The two voice passes that carry the channels to the card after a player
// tick: rampDownVoices 4 interrupts after it fades the voices that are about
// to jump, updateVoices one interrupt later places, switches and restarts
// them and writes every voice's volume and frequency.
#include "player/player.h"

namespace quandor {
namespace {

// updateVoices walks msSinceTick as a channel bit while it writes the voices:
// 1 for channel 0, 2 for channel 1, ..., tested against channelMask. The
// count is not needed again before the next tick resets it to 0, and the
// value the walk leaves (1 << channels: 16, 64 or 256) lies past the moments
// of both voice passes (4 and 5 interrupts), so neither pass runs again on
// the interrupts that follow. True when the walked channel is audible.
bool takeChannelBit(PlayerState& state) {
    const bool audible = (state.channelMask & state.msSinceTick) != 0;
    state.msSinceTick = static_cast<std::uint16_t>(state.msSinceTick << 1);
    return audible;
}

std::uint16_t volumeValue(const PlayerState& state, std::uint16_t volume) {
    const std::uint16_t index = scaleVolume(state, volume);
    return volumeTable[index < volumeTable.size() ? index : volumeTable.size() - 1];
}

bool instrumentChanged(const Channel& channel) { return channel.instrument != channel.previousInstrument; }

void writeEndAndLoopStart(CardDriver& card, Channel& channel) {
    writeVoiceAddress(card, endHighRegister, channel.sampleStart + channel.sampleEnd);
    writeVoiceAddress(card, loopStartHighRegister, channel.sampleStart + channel.loopStart);
    channel.voiceAddressesLoaded = true;
}

void writePosition(CardDriver& card, const Channel& channel) {
    writeVoiceAddress(card, positionHighRegister, channel.sampleStart + channel.sampleOffset);
    cardDelay(card);
}

void startNote(CardDriver& card, Channel& channel) {
    writeRegister8(card, voiceControlRegister, stopBits);
    cardDelay(card);
    writePosition(card, channel);
    // After a load the voice may still hold the addresses of the last song's
    // sample of that number, so the first note start writes them regardless.
    if (instrumentChanged(channel) || !channel.voiceAddressesLoaded) {
        writeEndAndLoopStart(card, channel);
        writeRegister8(card, voiceControlRegister, stopBits);
    }
}

// Offset the voice has reached in the old sample, carried over to the new one.
std::uint16_t switchOffset(const PlayerState& state, const Channel& channel, std::uint16_t position) {
    if (channel.previousInstrument == 0 || channel.previousInstrument > instrumentCount || channel.sampleEnd == 0)
        return 0;
    const auto oldStart = static_cast<std::uint16_t>(state.instruments[channel.previousInstrument].cardStart);
    const auto offset = static_cast<std::uint16_t>(position - oldStart);
    return offset < channel.sampleEnd ? offset : static_cast<std::uint16_t>(channel.sampleEnd - 1);
}

void switchSample(Player& player, Channel& channel) {
    const std::uint16_t offset = switchOffset(player.state, channel, readVoicePosition(player.card));
    // An offset that the row asked for wins over the one carried over.
    if (channel.sampleOffset == 0) channel.sampleOffset = offset;
    writePosition(player.card, channel);
    writeEndAndLoopStart(player.card, channel);
    // Also restarts a voice that had run to the end of a sample without loop.
    writeRegister8(player.card, voiceControlRegister, static_cast<std::uint8_t>(channel.loopMode));
    cardDelay(player.card);
}

void writeVolume(Player& player, Channel& channel, bool audible) {
    const PlayerState& state = player.state;
    if (channel.volume != channel.lastVolume) channel.volumeShown = channel.volume;
    std::uint16_t target = channel.volume;
    if (!audible) {
        target = 0;
        channel.volumeShown = 0;
    }
    const std::uint16_t from = volumeValue(state, channel.lastVolume);
    const std::uint16_t to = volumeValue(state, target);
    // Within one high byte the step is too small to click; set it at once.
    if ((from >> 8) == (to >> 8)) {
        writeRegister8(player.card, rampControlRegister, stopBits);
        writeRegister16(player.card, currentVolumeRegister, to);
    } else {
        rampVolume(player.card, from, to);
    }
}

} // namespace

std::uint16_t scaleVolume(const PlayerState& state, std::uint16_t volume) {
    return static_cast<std::uint16_t>((std::uint32_t{volume} * state.masterVolume + 32) >> 6);
}

void rampDownVoices(Player& player) {
    PlayerState& state = player.state;
    for (std::size_t i = 0; i < channelsInUse(state); ++i) {
        Channel& channel = state.channels[i];
        selectVoice(player.card, static_cast<std::uint8_t>(i));
        // Fade first what updateVoices will move: jumping at full volume clicks.
        const bool moves = channel.trigger == triggerNoteStart ||
                           (channel.trigger == triggerSampleSwitch && instrumentChanged(channel)) ||
                           (channel.trigger == triggerNone && channel.sampleOffset != 0);
        if (!moves) continue;
        const std::uint16_t from = volumeValue(state, channel.lastVolume);
        channel.lastVolume = 0;
        rampVolume(player.card, from, volumeTable[0]);
    }
}

void updateVoices(Player& player) {
    PlayerState& state = player.state;
    CardDriver& card = player.card;
    state.msSinceTick = 1; // channel 0's bit: see takeChannelBit
    for (std::size_t i = 0; i < channelsInUse(state); ++i) {
        Channel& channel = state.channels[i];
        selectVoice(card, static_cast<std::uint8_t>(i));
        if (channel.trigger == triggerNoteStart) {
            startNote(card, channel);
        } else if (channel.trigger == triggerSampleSwitch) {
            if (instrumentChanged(channel)) switchSample(player, channel);
        } else if (channel.sampleOffset != 0) {
            writePosition(card, channel);
        }
        writeVolume(player, channel, takeChannelBit(state));
        writeRegister16(card, frequencyControlRegister, channel.frequency);
    }
    // Notes of one tick start together, after every voice has its volume and frequency.
    for (std::size_t i = 0; i < channelsInUse(state); ++i) {
        Channel& channel = state.channels[i];
        selectVoice(card, static_cast<std::uint8_t>(i));
        if (channel.trigger == triggerNoteStart) {
            writeRegister8(card, voiceControlRegister, static_cast<std::uint8_t>(channel.loopMode));
            cardDelay(card);
        }
        channel.trigger = triggerNone;
        channel.sampleOffset = 0;
    }
}

} // namespace quandor
