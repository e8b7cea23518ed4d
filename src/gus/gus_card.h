// The emulated card at port level: its register file, 1 MB of card memory and
// the synthesizer that renders its voices into frames, on a frame grid that
// is exact in emulated time. What is emulated and what is approximated is
// listed at the top of gus_card.cpp; the decode starts in ports.cpp.
#pragma once

#include "gus/mix_kernels.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quandor {

// The base ports the card's jumpers offer (210 to 270 hexadecimal, in steps
// of 0x10) and the one it leaves the factory with.
inline constexpr std::uint16_t defaultCardBase = 0x220;
constexpr bool isCardBase(unsigned port) { return port >= 0x210 && port <= 0x270 && port % 0x10 == 0; }
// The card answers at offsets 0 to 0x10F from its base (2X0 to 3XF).
inline constexpr std::uint16_t cardPortSpan = 0x110;

enum class CardMode {
    authentic, // output rate 617,400 / active voices, with all its aliasing
    clean,     // 44,100 frames per second, voice steps scaled to keep pitch and time
};

// What leaves the card: its line out (AC-coupled: DC decays, see line_out.h)
// or the raw DAC stream, DC and all.
enum class CardOutput {
    line,
    dac,
};

// What a display shows of one voice, decoded from the card's registers so
// that no display reads their bits.
struct VoiceView {
    enum class Ramp : std::uint8_t {
        still, // not ramping
        up,
        down,
    };
    bool playing = false; // neither stopped by the card nor told to stop
    bool looping = false;
    bool bidirectional = false; // a looping voice turns at its ends
    bool backward = false;      // moving towards lower addresses now
    std::uint32_t position = 0; // sample address (8-bit voices: byte address)
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    std::uint16_t step = 0;   // what the card adds to the position each frame, in 1/512 sample
    std::uint16_t volume = 0; // the card's 12-bit log volume, 0 to 4095
    double gain = 0;          // that volume as an amplitude, 1 full scale (gus/volume.h)
    double decibels = 0;      // the same in dB; minus infinity at volume 0
    Ramp ramp = Ramp::still;
    std::uint8_t pan = 0; // 0 full left to 15 full right
};

// Frames the card rendered and nobody has taken yet: interleaved stereo, one
// run for each stretch at one output rate, as long as the rate holds.
struct RenderedFrames {
    struct Run {
        std::size_t frames = 0;
        double frameRate = 0;
    };
    std::vector<std::int16_t> samples;
    std::vector<Run> runs;

    std::size_t frames() const { return samples.size() / 2; }
    // Adds the frames to the last run when they are at its rate.
    void append(const std::int16_t* frames, std::size_t count, double frameRate);
    // Empties itself, keeping its storage, so that a steady flow allocates nothing.
    void clear();
};

class GusCard final {
public:
    // The frames rendered stay in the card's output buffer until takeFrames:
    // a machine takes them once its bus lock is released, so that no sound
    // output runs inside a port access. A card on its own gives its DAC
    // stream unless asked for its line out; the machines take the line out
    // unless told otherwise. The mix runs on the path given
    // (gus/mix_kernels.h), the fastest this processor has unless the caller
    // chooses.
    explicit GusCard(CardMode mode, CardOutput output = CardOutput::dac, gus::SimdPath path = gus::fastestSimdPath());
    ~GusCard();

    // An access at an offset from the card's base port at the emulated
    // moment pitTime (timer input clock ticks since the machine started):
    // the card first renders every frame due before it. A 16-bit access is
    // the low byte at offset and the high byte at offset + 1 (offsets count
    // modulo 65,536: the port below the base is 0xFFFF). An offset past the
    // card's span is not the card's, as on the bus: a write there goes
    // nowhere and a read gives 0xFF, and a 16-bit access the span does not
    // hold whole is its two bytes, each going where its own offset leads.
    void write8(std::uint64_t pitTime, std::uint16_t offset, std::uint8_t value);
    std::uint8_t read8(std::uint64_t pitTime, std::uint16_t offset);
    void write16(std::uint64_t pitTime, std::uint16_t offset, std::uint16_t value);
    std::uint16_t read16(std::uint64_t pitTime, std::uint16_t offset);

    // Renders every frame up to the emulated moment.
    void advanceTo(std::uint64_t pitTime);
    // Starts the frame grid afresh at this moment (the machine calls it when
    // the player's handler is hooked, so that frame n after it falls at the
    // same emulated time on every run).
    void restartFrameClock(std::uint64_t pitTime);

    // Moves the output buffer's frames into `into` (emptied first); the card
    // keeps into's old storage for the next frames.
    void takeFrames(RenderedFrames& into);

    double frameRate() const;
    VoiceView voice(unsigned index) const;
    std::uint64_t framesRendered() const;
    // A byte of card memory as the voices read it (address taken modulo 1 MB);
    // reading changes nothing, for displays that look at what a voice plays.
    std::uint8_t memoryByte(std::uint32_t address) const;

private:
    struct Impl;
    // The card rendered up to pitTime, ready for an access there.
    Impl& at(std::uint64_t pitTime);
    std::unique_ptr<Impl> impl_;
};

} // namespace quandor
