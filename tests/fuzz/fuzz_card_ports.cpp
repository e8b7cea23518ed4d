// A card-port program (see card_program.h) straight into a fresh emulated
// card, each access at the program's moment as a board makes it. The address
// checks catch the card reading or writing outside its memory, registers or
// output buffers; the checks here catch frames at a rate the card cannot
// have, or more or fewer frames than the emulated time holds.
#include "card_program.h"

#include "gus/gus_card.h"
#include "platform/timing.h"

#include <algorithm>
#include <cstdlib>

namespace quandor {

namespace {

constexpr std::uint64_t synthClockHz = 617'400;
constexpr std::uint64_t mostVoices = 32;        // the slowest rate: 617,400 / 32
constexpr std::uint64_t fastestRateHz = 44'100; // 14 voices, or clean mode

void require(bool condition) {
    if (!condition) std::abort();
}

// Where the digest of the frames and the values read goes, so that the reads stay.
volatile std::uint64_t lastDigest = 0;

bool rateWithinBounds(double rate) {
    return rate >= static_cast<double>(synthClockHz) / mostVoices && rate <= static_cast<double>(fastestRateHz);
}

// Takes what the card rendered, reading all of it so that a run shorter than
// its count is an address fault, and checks each run's rate.
class CheckingTaker {
public:
    void takeFrom(GusCard& card) {
        card.takeFrames(frames_);
        const std::int16_t* at = frames_.samples.data();
        for (const RenderedFrames::Run& run : frames_.runs) {
            require(rateWithinBounds(run.frameRate));
            mix(static_cast<std::uint64_t>(run.frameRate));
            for (std::size_t i = 0; i < 2 * run.frames; ++i) mix(static_cast<std::uint16_t>(at[i]));
            at += 2 * run.frames;
            taken += run.frames;
        }
    }
    void mix(std::uint64_t value) { digest = (digest ^ value) * 0x100000001B3u; }
    std::uint64_t taken = 0;
    std::uint64_t digest = 0xCBF29CE484222325u;

private:
    RenderedFrames frames_;
};

class ProgramReader {
public:
    ProgramReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool has(std::size_t count) const { return size_ - position_ >= count; }
    std::uint8_t byte() { return data_[position_++]; }
    std::uint16_t word() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | byte() << 8);
    }
    std::uint16_t offset() { return static_cast<std::uint16_t>(word() % cardPortCount); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

std::size_t operandBytes(CardOperation operation) {
    switch (operation) {
    case CardOperation::write8: return 3;
    case CardOperation::write16: return 4;
    case CardOperation::read8:
    case CardOperation::read16:
    case CardOperation::advance: return 2;
    default: return 0;
    }
}

} // namespace

void runCardProgram(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    ProgramReader program(data, size);
    const CardMode mode = (program.byte() & 1) ? CardMode::clean : CardMode::authentic;
    std::uint64_t time = 0;
    CheckingTaker sink;
    GusCard card(mode);
    // Each write or restart may start a new frame grid, which may drop the
    // part of a frame the old one had begun.
    std::uint64_t grids = 1;

    while (program.has(1)) {
        const auto operation =
            static_cast<CardOperation>(program.byte() % static_cast<std::uint8_t>(CardOperation::count));
        if (!program.has(operandBytes(operation))) break;
        switch (operation) {
        case CardOperation::write8: {
            const std::uint16_t offset = program.offset();
            const std::uint8_t value = program.byte();
            card.write8(time, offset, value);
            ++grids;
            break;
        }
        case CardOperation::write16: {
            const std::uint16_t offset = program.offset();
            const std::uint16_t value = program.word();
            card.write16(time, offset, value);
            ++grids;
            break;
        }
        case CardOperation::read8: {
            sink.mix(card.read8(time, program.offset()));
            break;
        }
        case CardOperation::read16: {
            sink.mix(card.read16(time, program.offset()));
            break;
        }
        case CardOperation::advance: time = std::min(time + program.word(), programTimeLimit); break;
        case CardOperation::render: card.advanceTo(time); break;
        case CardOperation::restart:
            card.restartFrameClock(time);
            ++grids;
            break;
        case CardOperation::count: break;
        }
        require(rateWithinBounds(card.frameRate()));
        sink.takeFrom(card);
    }

    card.advanceTo(time);
    sink.takeFrom(card);
    lastDigest = sink.digest;
    const std::uint64_t frames = card.framesRendered();
    require(sink.taken == frames);
    require(frames * pitClockHz <= time * fastestRateHz);
    require((frames + grids) * pitClockHz * mostVoices >= time * synthClockHz);
}

} // namespace quandor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quandor::runCardProgram(data, size);
    return 0;
}
