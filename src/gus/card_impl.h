// The card behind GusCard's interface: state, card memory, the frame grid
// and the output buffers. ports.cpp decodes accesses into this state,
// render.cpp turns it into frames.
#pragma once

#include "gus/card_state.h"
#include "gus/frame_clock.h"
#include "gus/gus_card.h"
#include "gus/line_out.h"
#include "gus/mix_kernels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quandor {

struct GusCard::Impl {
    static constexpr std::size_t blockFrames = 256;

    Impl(CardMode cardMode, CardOutput cardOutput, gus::SimdPath path);

    // ports.cpp
    void writePort8(std::uint16_t offset, std::uint8_t value);
    std::uint8_t readPort8(std::uint16_t offset);
    void writePort16(std::uint16_t offset, std::uint16_t value);
    std::uint16_t readPort16(std::uint16_t offset);
    void writeRegister(std::uint8_t number, std::uint16_t value);
    std::uint16_t readRegister(std::uint8_t number);
    std::uint8_t readIrqSource();
    std::uint8_t irqStatus() const;
    void writeReset(std::uint8_t value);
    void resetSynth();
    void setActiveVoices(std::uint8_t value);
    void updateStep(unsigned voice);

    // render.cpp
    void renderTo(std::uint64_t pitTime);
    void renderFrames(std::uint64_t count);
    void mixBlock(std::size_t count);
    void silence(std::size_t count);

    const CardMode mode;
    const CardOutput output;
    RenderedFrames rendered; // until the owner takes them

    gus::Voices voices;
    gus::Globals globals;
    // One guard byte past the end mirrors address 0, the interpolation
    // partner of the last byte; the vector kernels read a little further.
    std::vector<std::uint8_t> memory;
    const gus::MixKernels& kernels;
    unsigned activeVoices = gus::minActiveVoices;

    // The emulated moment of the access being decoded (rendered up to).
    std::uint64_t accessTime = 0;
    gus::FrameClock frameClock;
    std::uint64_t framesRendered = 0;
    double frameRate = 0;

    // The voices neither moving nor ramping and their constant output: it
    // holds until a register or card memory is written, or a voice comes to
    // rest during a block.
    struct ParkedVoices {
        bool known = false;
        std::uint32_t voices = 0;
        std::int64_t left = 0;
        std::int64_t right = 0;
    } parked;

    std::array<std::int64_t, blockFrames> left{};
    std::array<std::int64_t, blockFrames> right{};
    std::array<std::int16_t, 2 * blockFrames> frames{};

    gus::LineOut lineOut;
    double lineOutRate = 0; // the rate lineOut is set for
};

} // namespace quandor
