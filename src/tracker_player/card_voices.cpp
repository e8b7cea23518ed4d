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
constexpr std::uint32_t bankBytes = 0x40000; // a 16-bit voice addresses words within one bank
// The volume steps of one ramp update at the rate initCard sets (one a frame).
constexpr unsigned rampStep = rampUpdateSteps(rampEveryFrame);

double cardGain(unsigned volume12) {
    const unsigned exponent = volume12 >> 8, mantissa = volume12 & 0xFF;
    return (256.0 + mantissa) * std::ldexp(1.0, static_cast<int>(exponent)) / (511.0 * 32768.0);
}

const Sample* sampleAt(const Module& module, int instrument, unsigned sample = 0) {
    if (instrument < 0 || static_cast<std::size_t>(instrument) >= module.instruments.size()) return nullptr;
    const Instrument& in = module.instruments[static_cast<std::size_t>(instrument)];
    return sample < in.samples.size() ? &in.samples[sample] : nullptr;
}

bool loops(const Sample& s) { return s.loop != LoopKind::none && s.loopLength > 0 && s.loopStart < s.length; }
std::uint32_t loopEnd(const Sample& s) { return std::min(s.loopStart + s.loopLength, s.length); }

std::uint32_t readPosition(CardDriver& card) {
    const std::uint32_t high = readRegister16(card, positionHighRead);
    const std::uint32_t low = readRegister16(card, positionLowRead);
    return ((high & 0x1FFF) << 7) | (low >> 9);
}

// The address a voice register holds for a frame of a placed sample: bytes
// for 8-bit data, words within the bank for 16-bit data.
std::uint32_t voiceAddress(bool sixteenBit, std::uint32_t base, std::uint32_t frame) {
    if (!sixteenBit) return base + frame;
    return (base & ~(bankBytes - 1)) | (((base & (bankBytes - 1)) >> 1) + frame);
}

} // namespace

std::vector<std::uint16_t> cardLevels(unsigned channels) {
    std::vector<std::uint16_t> table(fullLevel + 1u);
    const double full = cardGain(launcherFullVolume >> 4);
    const double scale = channels > fullGainChannels ? double(fullGainChannels) / channels : 1.0;
    const unsigned floor12 = rampFloor >> 4;
    table[0] = rampFloor;
    unsigned value = floor12;
    for (unsigned v = 1; v <= fullLevel; ++v) {
        const double wanted = full * scale * v / double(fullLevel);
        // The gain rises with the value: walk up to the closest.
        while (value < 0xFFF && std::abs(cardGain(value + 1) - wanted) <= std::abs(cardGain(value) - wanted)) ++value;
        table[v] = static_cast<std::uint16_t>(value << 4);
    }
    return table;
}

std::array<std::uint16_t, 65> cardVolumes(unsigned channels) {
    const std::vector<std::uint16_t> levels = cardLevels(channels);
    std::array<std::uint16_t, 65> table{};
    for (unsigned v = 0; v <= 64; ++v) table[v] = levels[v * (fullLevel / 64)];
    return table;
}

const CardVoices::Placement* CardVoices::placement(int instrument, unsigned sample) const {
    if (instrument < 0 || static_cast<std::size_t>(instrument) + 1 >= firstSample_.size()) return nullptr;
    const std::size_t at = firstSample_[static_cast<std::size_t>(instrument)] + sample;
    if (at >= firstSample_[static_cast<std::size_t>(instrument) + 1]) return nullptr;
    return placements_[at].loaded ? &placements_[at] : nullptr;
}

bool CardVoices::loaded(int instrument, unsigned sample) const { return placement(instrument, sample) != nullptr; }

std::vector<std::string> CardVoices::setUp(CardDriver& card, const Module& module) {
    module_ = &module;
    channels_ = std::clamp(module.channels, 1u, maxChannels);
    activeVoices_ = std::max(14u, channels_);
    levels_ = cardLevels(channels_);
    voices_ = {};
    initCard(card, static_cast<std::uint8_t>(activeVoices_));

    std::vector<std::string> notices;
    firstSample_.assign(1, 0);
    for (const Instrument& instrument : module.instruments)
        firstSample_.push_back(firstSample_.back() + instrument.samples.size());
    placements_.assign(firstSample_.back(), {});
    for (std::uint32_t a = 0; a < parkingBytes; ++a) writeCardMemory(card, a, 0);

    // Where each sample goes: the 16-bit ones first, each inside one bank,
    // then the 8-bit ones; with `narrow` the 16-bit ones are kept as 8-bit
    // (their high bytes), as the era's players did when card memory ran
    // short. Each takes one frame more than its length: what the card
    // interpolates towards after the last one (the loop's first frame, the
    // last one again for a ping-pong loop or a one-shot sample).
    auto plan = [&](bool narrow, std::vector<Placement>& placed) {
        placed.assign(firstSample_.back(), {});
        bool all = true;
        std::uint32_t next = parkingBytes;
        for (const bool sixteen : {true, false}) {
            for (std::size_t i = 0; i < module.instruments.size(); ++i) {
                const std::vector<Sample>& samples = module.instruments[i].samples;
                for (std::size_t j = 0; j < samples.size(); ++j) {
                    const Sample& s = samples[j];
                    if (s.sixteenBit != sixteen || s.length == 0 ||
                        s.data.size() < std::size_t{s.length} * (s.sixteenBit ? 2 : 1))
                        continue;
                    const bool wide = s.sixteenBit && !narrow;
                    const std::uint32_t bytes = (s.length + 1) * (wide ? 2 : 1);
                    std::uint32_t at = next;
                    if (wide) {
                        at = (at + 1) & ~1u;
                        if (at / bankBytes != (at + bytes - 1) / bankBytes) at = (at / bankBytes + 1) * bankBytes;
                    }
                    if ((wide && bytes > bankBytes) || bytes > cardMemoryBytes || at > cardMemoryBytes - bytes) {
                        all = false;
                        continue;
                    }
                    placed[firstSample_[i] + j] = {true, wide, at};
                    next = at + bytes;
                }
            }
        }
        return all;
    };
    if (!plan(false, placements_)) {
        std::vector<Placement> narrow;
        const bool anyWide =
            std::any_of(module.instruments.begin(), module.instruments.end(), [](const Instrument& in) {
                return std::any_of(in.samples.begin(), in.samples.end(), [](const Sample& s) { return s.sixteenBit; });
            });
        if (anyWide) {
            plan(true, narrow);
            placements_ = std::move(narrow);
            notices.push_back("the 16-bit samples are kept as 8-bit ones for all samples to fit in the card's memory");
        }
    }
    for (std::size_t i = 0; i < module.instruments.size(); ++i) {
        const std::vector<Sample>& samples = module.instruments[i].samples;
        for (std::size_t j = 0; j < samples.size(); ++j) {
            const Sample& s = samples[j];
            const Placement& placed = placements_[firstSample_[i] + j];
            if (!placed.loaded) {
                if (s.length == 0) continue;
                const std::string which = samples.size() == 1
                                              ? std::to_string(i + 1)
                                              : std::to_string(j + 1) + " of instrument " + std::to_string(i + 1);
                notices.push_back("sample " + which + " (" + std::to_string(s.data.size()) +
                                  " bytes) does not fit in the card's memory and stays silent");
                continue;
            }
            // Stored as it is, or a 16-bit sample's high bytes only.
            const std::uint32_t width = s.sixteenBit ? 2 : 1, kept = placed.sixteenBit ? 2 : 1;
            const std::uint32_t skip = width - kept; // 1: a narrowed sample's low bytes
            const bool forwardToEnd = loops(s) && s.loop == LoopKind::forward && loopEnd(s) == s.length;
            const std::uint32_t partner = forwardToEnd ? s.loopStart : s.length - 1;
            std::uint32_t to = placed.address;
            for (std::uint32_t f = 0; f <= s.length; ++f) {
                const std::uint32_t frame = f < s.length ? f : partner;
                for (std::uint32_t b = skip; b < width; ++b) writeCardMemory(card, to++, s.data[frame * width + b]);
            }
        }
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

void CardVoices::writeSampleChanges(CardDriver& card, const SongReplay& replay) {
    for (const SampleChange& change : replay.sampleChanges()) {
        const Placement* placed = placement(change.sample, 0);
        const Sample* changed = sampleAt(*module_, change.sample);
        if (placed == nullptr || changed == nullptr || changed->sixteenBit) continue;
        const Sample& s = *changed;
        const std::uint32_t base = placed->address;
        writeCardMemory(card, base + change.frame, s.data[change.frame]);
        // The byte after a loop that ends the sample mirrors its first one.
        if (change.frame == s.loopStart && loopEnd(s) == s.length)
            writeCardMemory(card, base + s.length, s.data[change.frame]);
    }
}

// The ramps run at one update a frame: the longest this player asks for
// (floor to full, 2,326 steps) ends within 37 frames, 2 ms at the slowest
// output rate. The passes fall at least 3 ms apart (the fade before notes,
// then the update) and a tick apart otherwise, so at the start of a pass
// every ramp started before has stopped, and a voice's ramp needs stopping
// only if this pass started it.
void CardVoices::passBegins() {
    for (Voice& voice : voices_) voice.rampRunning = false;
}

void CardVoices::rampTo(CardDriver& card, Voice& voice, std::uint16_t value) {
    quandor::rampVolume(card, voice.volume, value, voice.rampRunning);
    voice.rampRunning = true;
    voice.volume = value;
}

void CardVoices::rampDown(CardDriver& card, const SongReplay& replay) {
    passBegins();
    for (unsigned c = 0; c < channels_; ++c) {
        const VoiceStart start = replay.channel(c).start;
        if (start != VoiceStart::note && start != VoiceStart::stop) continue;
        Voice& voice = voices_[c];
        if (voice.volume == rampFloor) continue;
        selectVoice(card, static_cast<std::uint8_t>(c));
        rampTo(card, voice, rampFloor);
    }
}

void CardVoices::program(CardDriver& card, Voice& voice, int instrument, unsigned sample, std::uint32_t offset) {
    writeRegister8(card, voiceControlRegister, stopBits);
    voice.playing = instrument;
    voice.playingSample = sample;
    voice.swapTo = -1;
    const Placement* placed = placement(instrument, sample);
    if (placed == nullptr) {
        voice.startNow = false;
        return;
    }
    const Sample& s = *sampleAt(*module_, instrument, sample);
    const bool wide = placed->sixteenBit;
    voice.looping = loops(s);
    voice.control = static_cast<std::uint8_t>(
        (voice.looping ? voiceLoopBit : 0) |
        (voice.looping && s.loop == LoopKind::pingPong ? voiceBidirectionalBit : 0) | (wide ? voiceSixteenBitBit : 0));
    // A loop plays the sample up to the loop's end, then the loop; what lies after it is never heard.
    const std::uint32_t end = voice.looping ? loopEnd(s) : s.length;
    voice.loopStart = voiceAddress(wide, placed->address, voice.looping ? s.loopStart : 0);
    writeVoiceAddress(card, positionHighRegister, voiceAddress(wide, placed->address, std::min(offset, end - 1)));
    writeVoiceAddress(card, loopStartHighRegister, voice.loopStart);
    writeVoiceAddress(card, endHighRegister, voiceAddress(wide, placed->address, end));
    voice.lastPosition = voiceAddress(wide, placed->address, offset);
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
    if (!loaded(sample, 0)) {
        // Swapped to an empty slot: the sound stops there.
        voice.swapTo = -1;
        voice.playing = sample;
        if (voice.volume != rampFloor) rampTo(card, voice, rampFloor);
        writeRegister8(card, voiceControlRegister, stopBits);
        return;
    }
    const Sample& s = *sampleAt(*module_, sample);
    const std::uint32_t into = turned ? position - voice.loopStart : 0;
    const std::uint32_t from = (loops(s) ? s.loopStart : 0) + into;
    program(card, voice, sample, 0, from < s.length ? from : 0);
}

void CardVoices::setVolume(CardDriver& card, Voice& voice, std::uint16_t value) {
    if (value == voice.volume) return;
    // A move a ramp would make in one update is set at once, as the ramp
    // would; longer ones ramp.
    const int steps = (value >> 4) - (voice.volume >> 4);
    if (steps > static_cast<int>(rampStep) || -steps > static_cast<int>(rampStep)) {
        rampTo(card, voice, value);
        return;
    }
    if (voice.rampRunning) writeRegister8(card, rampControlRegister, stopBits);
    writeRegister16(card, currentVolumeRegister, value);
    voice.rampRunning = false;
    voice.volume = value;
}

std::uint16_t CardVoices::targetVolume(const ReplayChannel& ch, const Voice& voice, bool muted) const {
    const bool silent = muted || voice.playing < 0 || !loaded(voice.playing, voice.playingSample);
    return silent ? rampFloor : levels_[std::min<std::size_t>(ch.level, fullLevel)];
}

void CardVoices::update(CardDriver& card, const SongReplay& replay, const std::bitset<32>& muted) {
    passBegins();
    for (unsigned c = 0; c < channels_; ++c) {
        const ReplayChannel& ch = replay.channel(c);
        Voice& voice = voices_[c];
        voice.startNow = false;
        const std::uint16_t frequency = frequencyControl(ch.frequency, activeVoices_);
        // A voice with nothing to change is left alone: not even selected.
        if (ch.start == VoiceStart::none && voice.swapTo < 0 && frequency == voice.frequency && ch.pan == voice.pan &&
            targetVolume(ch, voice, muted[c]) == voice.volume)
            continue;
        selectVoice(card, static_cast<std::uint8_t>(c));
        if (ch.start == VoiceStart::note) {
            program(card, voice, ch.playing, ch.playingSample, ch.startOffset);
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
        setVolume(card, voice, targetVolume(ch, voice, muted[c]));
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
        writeRegister8(card, voiceControlRegister, voice.control);
        voice.startNow = false;
    }
}

void CardVoices::silence(CardDriver& card) {
    silenceVoices(card, static_cast<std::uint8_t>(activeVoices_));
    for (Voice& voice : voices_) voice = {};
}

} // namespace quandor::tracker
