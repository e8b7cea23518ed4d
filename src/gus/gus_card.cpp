// GF1 synthesizer at port level. Emulated: the register file, 1 MB of card
// memory, 32 voices with interpolation, loops, the log volume and its ramps,
// the pan law, the active-voice rate, reset and the reads drivers discard.
// Approximated: 16-bit data (banked word addresses as documented, untested
// against a card); no DMA, card timers, MIDI or interrupts to the PC, though
// voice interrupt pending bits show in +0x006 and register 0x8F. Choices
// where the card's behaviour is unknown: a voice that stops at its end keeps
// the cursor where the last step put it; ramps clamp at their limit; reads
// of the mix control port give 0xFF; voice registers read the same with and
// without bit 7; reset lifts with all voices stopped, 14 active, volume 0.
// Start reading at ports.cpp (decode), then voice.cpp, volume.cpp, render.cpp.
#include "gus/gus_card.h"

#include "gus/card_impl.h"
#include "gus/voice.h"

namespace quandor {

GusCard::Impl::Impl(const EmulatedClock& emulatedClock, CardMode cardMode, FrameSink* frameSink)
    : clock(emulatedClock), mode(cardMode), sink(frameSink), memory(gus::memorySize + 1, 0) {
    if (mode == CardMode::clean) {
        frameClock.setRate(gus::cleanRateHz, 1);
        frameRate = gus::cleanRateHz;
    } else {
        frameClock.setRate(gus::synthClockHz, static_cast<std::uint64_t>(activeVoices));
        frameRate = static_cast<double>(gus::synthClockHz) / activeVoices;
    }
    resetSynth();
}

GusCard::GusCard(const EmulatedClock& clock, CardMode mode, FrameSink* sink)
    : impl_(std::make_unique<Impl>(clock, mode, sink)) {}

GusCard::~GusCard() = default;

// Every access first renders the frames due before it, so that it acts
// between the right two frames.
void GusCard::write8(std::uint16_t offset, std::uint8_t value) {
    advanceTo(impl_->clock.now());
    impl_->writePort8(offset, value);
}

std::uint8_t GusCard::read8(std::uint16_t offset) {
    advanceTo(impl_->clock.now());
    return impl_->readPort8(offset);
}

void GusCard::write16(std::uint16_t offset, std::uint16_t value) {
    advanceTo(impl_->clock.now());
    impl_->writePort16(offset, value);
}

std::uint16_t GusCard::read16(std::uint16_t offset) {
    advanceTo(impl_->clock.now());
    return impl_->readPort16(offset);
}

void GusCard::advanceTo(std::uint64_t pitTime) {
    impl_->renderTo(pitTime);
    impl_->accessTime = pitTime;
}

void GusCard::restartFrameClock(std::uint64_t pitTime) {
    advanceTo(pitTime);
    impl_->frameClock.restart(pitTime, impl_->framesRendered);
}

double GusCard::frameRate() const {
    return impl_->frameRate;
}

VoiceView GusCard::voice(int index) const {
    VoiceView view;
    if (index < 0 || index >= gus::maxVoices) {
        return view;
    }
    const gus::Voices& voices = impl_->voices;
    view.position = static_cast<std::uint32_t>(voices.position[index] >> gus::positionShift);
    view.frequencyControl = voices.frequencyControl[index];
    view.volume = static_cast<std::uint16_t>(voices.volume[index] << 4);
    view.voiceControl = voices.voiceControl[index];
    view.rampControl = voices.rampControl[index];
    view.pan = voices.pan[index];
    return view;
}

std::uint64_t GusCard::framesRendered() const {
    return impl_->framesRendered;
}

} // namespace quandor
