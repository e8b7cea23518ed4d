// The emulated card at port level: its register file, 1 MB of card memory and
// the synthesizer that renders its voices into frames, on a frame grid that
// is exact in emulated time. What is emulated and what is approximated is
// listed at the top of gus_card.cpp; the decode starts in ports.cpp.
#pragma once

#include "audio/frame_sink.h"
#include "bus/port_bus.h"

#include <cstdint>
#include <memory>

namespace quandor {

enum class CardMode {
    authentic, // output rate 617,400 / active voices, with all its aliasing
    clean,     // 44,100 frames per second, voice steps scaled to keep pitch and time
};

// What a display shows of one voice.
struct VoiceView {
    std::uint32_t position = 0; // 20-bit address
    std::uint32_t loopStart = 0; // 20-bit addresses, the fraction dropped
    std::uint32_t loopEnd = 0;
    std::uint16_t frequencyControl = 0;
    std::uint16_t volume = 0;   // current volume register
    std::uint8_t voiceControl = 0;
    std::uint8_t rampControl = 0;
    std::uint8_t pan = 0;
};

class GusCard final : public PortDevice {
public:
    // Renders into sink (may be null: frames are then dropped); before every
    // port access it renders up to clock.now().
    GusCard(const EmulatedClock& clock, CardMode mode, FrameSink* sink);
    ~GusCard() override;

    void write8(std::uint16_t offset, std::uint8_t value) override;
    std::uint8_t read8(std::uint16_t offset) override;
    void write16(std::uint16_t offset, std::uint16_t value) override;
    std::uint16_t read16(std::uint16_t offset) override;

    // Renders every frame up to the emulated moment.
    void advanceTo(std::uint64_t pitTime);
    // Starts the frame grid afresh at this moment (the machine calls it when
    // the player's handler is hooked, so that frame n after it falls at the
    // same emulated time on every run).
    void restartFrameClock(std::uint64_t pitTime);

    double frameRate() const;
    VoiceView voice(int index) const;
    std::uint64_t framesRendered() const;
    // A byte of card memory as the voices read it (address taken modulo 1 MB);
    // reading changes nothing, for displays that look at what a voice plays.
    std::uint8_t memoryByte(std::uint32_t address) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quandor
