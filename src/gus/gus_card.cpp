// GF1 synthesizer at port level. Emulated: the register file, 1 MB of card
// memory, 32 voices with interpolation, loops and rollover, the log volume
// and its ramps, pan, the active-voice rate, reset, muting, and the reads
// drivers discard. Approximated: 16-bit data (banked word addresses as
// documented, never compared with a card); no DMA, card timers, MIDI or
// interrupts to the PC, though voice interrupt pending bits show in +0x006
// and register 0x8F. Where the card's behaviour is not known, chosen and kept:
// - gain (256 + m) 2^e / (511 2^15), linear in the mantissa; pan by the
//   constant-power law sqrt(p / 15), sqrt((15 - p) / 15);
// - a voice that plays to its end stops where the last step put the cursor
//   and keeps sounding the sample there; ramps clamp at their limit, count
//   afresh from each ramp control write, and step once if started past it;
// - the engine runs with the DAC or line out off, not while held in reset;
// - power-on and reset: voices stopped at address 0, volume 0, pan 7, 14
//   active; the card starts held in reset with line out off;
// - mix control reads 0xFF, 0x8F reads 0xFF when nothing pends, voice
//   registers read the same with and without bit 7;
// - the line out: AC-coupled, a first-order high-pass at 3 Hz (line_out.h)
//   on the mix before its clip; muting or reset is the DAC at 0 behind it;
// - clean mode: 44,100 frames a second, steps scaled by 14 / voices with 16
//   bits below the card's fraction, each ramp update on the first clean
//   frame at or after its moment.
// Start reading at ports.cpp (decode), then voice.cpp, volume.cpp, render.cpp.
#include "gus/gus_card.h"

#include "gus/card_impl.h"
#include "gus/voice.h"
#include "gus/volume.h"

#include <cmath>
#include <limits>
#include <utility>

namespace quandor {

GusCard::Impl::Impl(CardMode cardMode, CardOutput cardOutput, gus::SimdPath path)
    : mode(cardMode), output(cardOutput), memory(gus::memorySize + gus::memoryReadAhead, 0),
      kernels(gus::mixKernels(path)), lineOut(kernels.clamp) {
    if (mode == CardMode::clean) {
        frameClock.setRate(gus::cleanRateHz, 1);
        frameRate = gus::cleanRateHz;
    } else {
        frameClock.setRate(gus::synthClockHz, static_cast<std::uint64_t>(activeVoices));
        frameRate = static_cast<double>(gus::synthClockHz) / activeVoices;
    }
    resetSynth();
}

GusCard::GusCard(CardMode mode, CardOutput output, gus::SimdPath path)
    : impl_(std::make_unique<Impl>(mode, output, path)) {}

GusCard::~GusCard() = default;

// Every access first renders the frames due before it, so that it acts
// between the right two frames. At the moment of the access before, every frame due is rendered already (a
// restart of the frame grid starts it there with nothing due), so runs of
// accesses at one moment, like the sample upload's, go straight to the decode.
GusCard::Impl& GusCard::at(std::uint64_t pitTime) {
    if (pitTime != impl_->accessTime) advanceTo(pitTime);
    return *impl_;
}

namespace {
// Whether bytes of the card's from offset on: an access elsewhere neither
// reaches the card nor renders.
bool cardTakes(std::uint16_t offset, unsigned bytes) { return offset + bytes <= cardPortSpan; }
std::uint16_t nextOffset(std::uint16_t offset) { return static_cast<std::uint16_t>(offset + 1); }
} // namespace

void GusCard::write8(std::uint64_t pitTime, std::uint16_t offset, std::uint8_t value) {
    if (cardTakes(offset, 1)) at(pitTime).writePort8(offset, value);
}

std::uint8_t GusCard::read8(std::uint64_t pitTime, std::uint16_t offset) {
    return cardTakes(offset, 1) ? at(pitTime).readPort8(offset) : 0xFF;
}

void GusCard::write16(std::uint64_t pitTime, std::uint16_t offset, std::uint16_t value) {
    if (cardTakes(offset, 2)) {
        at(pitTime).writePort16(offset, value);
        return;
    }
    write8(pitTime, offset, static_cast<std::uint8_t>(value));
    write8(pitTime, nextOffset(offset), static_cast<std::uint8_t>(value >> 8));
}

std::uint16_t GusCard::read16(std::uint64_t pitTime, std::uint16_t offset) {
    if (cardTakes(offset, 2)) return at(pitTime).readPort16(offset);
    const std::uint16_t low = read8(pitTime, offset);
    const std::uint16_t high = read8(pitTime, nextOffset(offset));
    return static_cast<std::uint16_t>(low | high << 8);
}

void GusCard::advanceTo(std::uint64_t pitTime) {
    impl_->renderTo(pitTime);
    impl_->accessTime = pitTime;
}

void GusCard::restartFrameClock(std::uint64_t pitTime) {
    advanceTo(pitTime);
    impl_->frameClock.restart(pitTime, impl_->framesRendered);
}

void GusCard::takeFrames(RenderedFrames& into) {
    into.clear();
    std::swap(into, impl_->rendered);
}

void RenderedFrames::append(const std::int16_t* frames, std::size_t count, double frameRate) {
    if (!runs.empty() && runs.back().frameRate == frameRate) runs.back().frames += count;
    else runs.push_back({count, frameRate});
    samples.insert(samples.end(), frames, frames + 2 * count);
}

void RenderedFrames::clear() {
    samples.clear();
    runs.clear();
}

double GusCard::frameRate() const { return impl_->frameRate; }

VoiceView GusCard::voice(unsigned index) const {
    using namespace gus;
    VoiceView view;
    if (index >= maxVoices) {
        return view;
    }
    const Voices& voices = impl_->voices;
    const std::uint8_t control = voices.voiceControl[index];
    const std::uint8_t ramp = voices.rampControl[index];
    view.playing = !(control & (voice_control::stopped | voice_control::stop));
    view.looping = (control & voice_control::loop) != 0;
    view.bidirectional = (control & voice_control::bidirectional) != 0;
    view.backward = (control & voice_control::backward) != 0;
    view.position = static_cast<std::uint32_t>(voices.position[index] >> positionShift);
    view.loopStart = voices.start[index] >> fractionBits;
    view.loopEnd = voices.end[index] >> fractionBits;
    view.step = static_cast<std::uint16_t>(voices.frequencyControl[index] >> 1);
    view.volume = voices.volume[index];
    view.gain = volumeGain(view.volume);
    view.decibels = view.volume == 0 ? -std::numeric_limits<double>::infinity() : 20 * std::log10(view.gain);
    if (!(ramp & (ramp_control::stopped | ramp_control::stop))) {
        view.ramp = (ramp & ramp_control::down) ? VoiceView::Ramp::down : VoiceView::Ramp::up;
    }
    view.pan = voices.pan[index];
    return view;
}

std::uint64_t GusCard::framesRendered() const { return impl_->framesRendered; }

std::uint8_t GusCard::memoryByte(std::uint32_t address) const { return impl_->memory[address & gus::addressMask]; }

} // namespace quandor
