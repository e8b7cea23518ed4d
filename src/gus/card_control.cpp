// The card's own actions on register writes and reads: reset, the active
// voice count and with it the output rate, the voice steps, and the voice
// interrupt bits that drivers read and acknowledge.
#include "gus/card_impl.h"

namespace quandor {

// One voice per read: b4-0 the voice, b7 low for its wave interrupt, b6 low
// for its ramp interrupt; the read acknowledges both. 0xFF when none pends.
std::uint8_t GusCard::Impl::readIrqSource() {
    using namespace gus;
    for (unsigned v = 0; v < maxVoices; ++v) {
        bool wave = (voices.voiceControl[v] & voice_control::irqPending) != 0;
        bool ramp = (voices.rampControl[v] & ramp_control::irqPending) != 0;
        if (wave || ramp) {
            voices.voiceControl[v] &= static_cast<std::uint8_t>(~voice_control::irqPending);
            voices.rampControl[v] &= static_cast<std::uint8_t>(~ramp_control::irqPending);
            return static_cast<std::uint8_t>(0x20 | v | (wave ? 0 : 0x80) | (ramp ? 0 : 0x40));
        }
    }
    return 0xFF;
}

std::uint8_t GusCard::Impl::irqStatus() const {
    using namespace gus;
    std::uint8_t status = 0;
    for (unsigned v = 0; v < maxVoices; ++v) {
        if (voices.voiceControl[v] & voice_control::irqPending) {
            status |= 0x20;
        }
        if (voices.rampControl[v] & ramp_control::irqPending) {
            status |= 0x40;
        }
    }
    return status;
}

// Only bits 0-2 exist. The write that lifts reset ignores bits 1-2, so
// 0x00 then 0x07 reads back 0x01 and a second 0x07 sets all three.
void GusCard::Impl::writeReset(std::uint8_t value) {
    using namespace gus;
    std::uint8_t bits = value & 0x07;
    if (!(bits & reset_bits::run)) {
        resetSynth();
    } else if (!(globals.reset & reset_bits::run)) {
        bits = reset_bits::run;
    }
    globals.reset = bits;
}

void GusCard::Impl::resetSynth() {
    using namespace gus;
    voices = Voices{};
    voices.voiceControl.fill(voice_control::stopped | voice_control::stop);
    voices.rampControl.fill(ramp_control::stopped | ramp_control::stop);
    voices.pan.fill(7);
    std::uint8_t mix = globals.mixControl;
    std::uint8_t voiceSelect = globals.voiceSelect;
    std::uint8_t registerSelect = globals.registerSelect;
    globals = Globals{};
    globals.mixControl = mix; // the mix latch is on the board, not in the synthesizer
    globals.voiceSelect = voiceSelect;
    globals.registerSelect = registerSelect;
    setActiveVoices(globals.activeVoicesRegister);
}

void GusCard::Impl::setActiveVoices(std::uint8_t value) {
    using namespace gus;
    globals.activeVoicesRegister = value;
    unsigned count = activeVoicesOf(value);
    if (count == activeVoices) {
        return;
    }
    activeVoices = count;
    for (unsigned v = 0; v < maxVoices; ++v) {
        updateStep(v);
    }
    if (mode == CardMode::authentic) {
        // The new rate's grid starts now: frames already rendered stay put.
        frameClock.setRate(synthClockHz, static_cast<std::uint64_t>(count));
        frameClock.restart(accessTime, framesRendered);
        frameRate = static_cast<double>(synthClockHz) / count;
    }
}

// Per frame the card adds FC >> 1 in 1/512 sample. Clean frames are 14 /
// voices as long, so their step shrinks by that ratio.
void GusCard::Impl::updateStep(unsigned voice) {
    using namespace gus;
    std::uint64_t step = (std::uint64_t{voices.frequencyControl[voice]} >> 1) << extraBits;
    if (mode == CardMode::clean) {
        step = step * minActiveVoices / static_cast<std::uint64_t>(activeVoices);
    }
    voices.step[voice] = step;
}

} // namespace quandor
