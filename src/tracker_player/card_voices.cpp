#include "tracker_player/card_voices.h"

#include "tracker_player/periods.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quandor::tracker {
namespace {

// Card memory: the first bytes stay zero, where idle voices rest.
constexpr std::uint32_t parkingBytes = 32;
constexpr std::uint32_t cardMemoryBytes = lastCardAddress + 1;
constexpr std::uint16_t rampFloor = 0x4E20; // the driver's volumeTable[0]
constexpr std::uint16_t launcherFullVolume = 0xDF80;
constexpr unsigned fullGainChannels = 8;

double cardGain(unsigned volume12) {
    const unsigned exponent = volume12 >> 8, mantissa = volume12 & 0xFF;
    return (256.0 + mantissa) * std::ldexp(1.0, static_cast<int>(exponent)) / (511.0 * 32768.0);
}

const Sample* sampleAt(const Module& module, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= module.instruments.size()) return nullptr;
    const Instrument& instrument = module.instruments[static_cast<std::size_t>(index)];
    return instrument.samples.empty() ? nullptr : &instrument.samples.front();
}

bool loops(const Sample& s) { return s.loop != LoopKind::none && s.loopLength > 0 && s.loopStart < s.length; }
std::uint32_t loopEnd(const Sample& s) { return std::min(s.loopStart + s.loopLength, s.length); }

std::uint32_t readPosition(CardDriver& card) {
    const std::uint32_t high = readRegister16(card, positionHighRead);
    const std::uint32_t low = readRegister16(card, positionLowRead);
    return ((high & 0x1FFF) << 7) | (low >> 9);
}

} // namespace

std::array<std::uint16_t, 65> cardVolumes(unsigned channels) {
    std::array<std::uint16_t, 65> table{};
    const double full = cardGain(launcherFullVolume >> 4);
    const double scale = channels > fullGainChannels ? double(fullGainChannels) / channels : 1.0;
    const unsigned floor12 = rampFloor >> 4;
    table[0] = rampFloor;
    unsigned value = floor12;
    for (unsigned v = 1; v <= 64; ++v) {
        const double wanted = full * scale * v / 64.0;
        // The gain rises with the value: walk up to the closest.
        while (value < 0xFFF && std::abs(cardGain(value + 1) - wanted) <= std::abs(cardGain(value) - wanted)) ++value;
        table[v] = static_cast<std::uint16_t>(value << 4);
    }
    return table;
}

bool CardVoices::loaded(int sample) const {
    return sample >= 0 && static_cast<std::size_t>(sample) < placements_.size() &&
           placements_[static_cast<std::size_t>(sample)].loaded;
}

std::vector<std::string> CardVoices::setUp(CardDriver& card, const Module& module) {
    module_ = &module;
    channels_ = std::clamp(module.channels, 1u, maxChannels);
    activeVoices_ = std::max(14u, channels_);
    volumes_ = cardVolumes(channels_);
    voices_ = {};
    initCard(card, static_cast<std::uint8_t>(activeVoices_));

    std::vector<std::string> notices;
    placements_.assign(module.instruments.size(), {});
    for (std::uint32_t a = 0; a < parkingBytes; ++a) writeCardMemory(card, a, 0);
    std::uint32_t next = parkingBytes;
    for (std::size_t i = 0; i < module.instruments.size(); ++i) {
        const Sample* s = sampleAt(module, static_cast<int>(i));
        if (s == nullptr || s->length == 0 || s->sixteenBit || s->data.size() < s->length) continue;
        // One byte more than the sample: what the card interpolates towards
        // after the last frame (the loop's first byte, or the last one again).
        const std::uint32_t bytes = s->length + 1;
        if (bytes > cardMemoryBytes - next) {
            notices.push_back("sample " + std::to_string(i + 1) + " (" + std::to_string(s->length) +
                              " bytes) does not fit in the card's memory and stays silent");
            continue;
        }
        for (std::uint32_t f = 0; f < s->length; ++f) writeCardMemory(card, next + f, s->data[f]);
        const bool looped = loops(*s) && loopEnd(*s) == s->length;
        writeCardMemory(card, next + s->length, looped ? s->data[s->loopStart] : s->data[s->length - 1]);
        placements_[i] = {true, next};
        next += bytes;
    }

    for (unsigned v = 0; v < activeVoices_; ++v) {
        selectVoice(card, static_cast<std::uint8_t>(v));
        writeRegister8(card, voiceControlRegister, stopBits);
        writeVoiceAddress(card, positionHighRegister, 0);
        writeVoiceAddress(card, loopStartHighRegister, 0);
        writeVoiceAddress(card, endHighRegister, 1);
        writeRegister16(card, currentVolumeRegister, rampFloor);
        if (v < channels_) {
            voices_[v].volume = rampFloor;
        }
    }
    return notices;
}

void CardVoices::writeSampleChanges(CardDriver& card, const Replay& replay) {
    for (const SampleChange& change : replay.sampleChanges()) {
        if (!loaded(change.sample)) continue;
        const Sample& s = *sampleAt(*module_, change.sample);
        const std::uint32_t base = placements_[static_cast<std::size_t>(change.sample)].address;
        writeCardMemory(card, base + change.frame, s.data[change.frame]);
        // The byte after a loop that ends the sample mirrors its first one.
        if (change.frame == s.loopStart && loopEnd(s) == s.length)
            writeCardMemory(card, base + s.length, s.data[change.frame]);
    }
}

void CardVoices::rampDown(CardDriver& card, const Replay& replay) {
    for (unsigned c = 0; c < channels_; ++c) {
        const VoiceStart start = replay.channel(c).start;
        if (start != VoiceStart::note && start != VoiceStart::stop) continue;
        Voice& voice = voices_[c];
        selectVoice(card, static_cast<std::uint8_t>(c));
        if (voice.volume != rampFloor) rampVolume(card, voice.volume, rampFloor);
        voice.volume = rampFloor;
    }
}

void CardVoices::program(CardDriver& card, Voice& voice, int sample, std::uint32_t offset) {
    writeRegister8(card, voiceControlRegister, stopBits);
    voice.playing = sample;
    voice.swapTo = -1;
    if (!loaded(sample)) {
        voice.startNow = false;
        return;
    }
    const Sample& s = *sampleAt(*module_, sample);
    const std::uint32_t base = placements_[static_cast<std::size_t>(sample)].address;
    voice.looping = loops(s);
    // A loop plays the sample up to the loop's end, then the loop; what lies after it is never heard.
    const std::uint32_t end = voice.looping ? loopEnd(s) : s.length;
    voice.loopStart = base + (voice.looping ? s.loopStart : 0);
    writeVoiceAddress(card, positionHighRegister, base + std::min(offset, end - 1));
    writeVoiceAddress(card, loopStartHighRegister, voice.loopStart);
    writeVoiceAddress(card, endHighRegister, base + end);
    voice.lastPosition = base + offset;
    voice.startNow = true;
}

// The swap waits for the playing sample's end (a one-shot voice stopped) or
// its loop's turn (the position went back), seen at the next pass after it.
void CardVoices::pollSwap(CardDriver& card, Voice& voice) {
    if (voice.swapTo < 0) return;
    const std::uint32_t position = readPosition(card);
    const bool stopped = (readRegister8(card, readVoiceRegister | voiceControlRegister) & stoppedBit) != 0;
    const bool turned = voice.looping && position < voice.lastPosition;
    voice.lastPosition = position;
    if (!stopped && !turned) return;
    const int sample = voice.swapTo;
    if (!loaded(sample)) {
        // Swapped to an empty slot: the sound stops there.
        voice.swapTo = -1;
        voice.playing = sample;
        rampVolume(card, voice.volume, rampFloor);
        voice.volume = rampFloor;
        writeRegister8(card, voiceControlRegister, stopBits);
        return;
    }
    const Sample& s = *sampleAt(*module_, sample);
    const std::uint32_t into = turned ? position - voice.loopStart : 0;
    const std::uint32_t from = (loops(s) ? s.loopStart : 0) + into;
    program(card, voice, sample, from < s.length ? from : 0);
}

void CardVoices::setVolume(CardDriver& card, Voice& voice, std::uint16_t value) {
    if (value == voice.volume) return;
    // Within one high byte the step is too small to click; set it at once.
    if ((value >> 8) == (voice.volume >> 8)) {
        writeRegister8(card, rampControlRegister, stopBits);
        writeRegister16(card, currentVolumeRegister, value);
    } else {
        rampVolume(card, voice.volume, value);
    }
    voice.volume = value;
}

void CardVoices::update(CardDriver& card, const Replay& replay, const std::bitset<32>& muted) {
    for (unsigned c = 0; c < channels_; ++c) {
        const ReplayChannel& ch = replay.channel(c);
        Voice& voice = voices_[c];
        selectVoice(card, static_cast<std::uint8_t>(c));
        voice.startNow = false;
        if (ch.start == VoiceStart::note) {
            program(card, voice, ch.playing, ch.startOffset);
        } else if (ch.start == VoiceStart::stop) {
            writeRegister8(card, voiceControlRegister, stopBits);
            voice.playing = -1;
            voice.swapTo = -1;
        } else if (ch.start == VoiceStart::swap && voice.playing >= 0) {
            voice.swapTo = ch.sample;
            voice.lastPosition = readPosition(card);
        } else {
            pollSwap(card, voice);
        }
        const bool silent = muted[c] || voice.playing < 0 || !loaded(voice.playing);
        setVolume(card, voice,
                  silent ? rampFloor : volumes_[static_cast<std::size_t>(std::clamp(ch.outVolume, 0, 64))]);
        const std::uint16_t frequency = frequencyControl(ch.outPeriod, activeVoices_);
        if (frequency != voice.frequency) {
            writeRegister16(card, frequencyControlRegister, frequency);
            voice.frequency = frequency;
        }
        if (ch.pan != voice.pan) {
            writeRegister8(card, panRegister, ch.pan);
            voice.pan = ch.pan;
        }
    }
    for (unsigned c = 0; c < channels_; ++c) {
        Voice& voice = voices_[c];
        if (!voice.startNow) continue;
        selectVoice(card, static_cast<std::uint8_t>(c));
        writeRegister8(card, voiceControlRegister, voice.looping ? voiceLoopBit : 0);
        voice.startNow = false;
    }
}

void CardVoices::silence(CardDriver& card) {
    silenceVoices(card, static_cast<std::uint8_t>(activeVoices_));
    for (Voice& voice : voices_) voice = {};
}

} // namespace quandor::tracker
