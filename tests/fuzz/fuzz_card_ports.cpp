// A card-port program (see card_program.h) straight into a fresh emulated
// card. The address checks catch the card reading or writing outside its
// memory, registers or output buffers; the checks here catch frames at a rate
// the card cannot have, or more or fewer frames than the emulated time holds.
// A second card takes the same program through the path a board uses (the
// moment handed in with each access, GusCard's At calls) and must render the
// same frames and read back the same values as the one that asks its clock.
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

bool rateWithinBounds(double rate) {
    return rate >= static_cast<double>(synthClockHz) / mostVoices && rate <= static_cast<double>(fastestRateHz);
}

class ProgramClock final : public EmulatedClock {
public:
    std::uint64_t now() const override { return time; }
    std::uint64_t time = 0;
};

// Takes every block, reading all of it so that a block shorter than its
// count is an address fault, into a digest of the frames and their rates.
// Takes what a card rendered, checking each run's rate, into a digest.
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
    ProgramClock clock;
    CheckingTaker sink;
    GusCard card(clock, mode);
    CheckingTaker directSink;
    GusCard direct(clock, mode);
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
            card.write8(offset, value);
            direct.write8At(clock.time, offset, value);
            ++grids;
            break;
        }
        case CardOperation::write16: {
            const std::uint16_t offset = program.offset();
            const std::uint16_t value = program.word();
            card.write16(offset, value);
            direct.write16At(clock.time, offset, value);
            ++grids;
            break;
        }
        case CardOperation::read8: {
            const std::uint16_t offset = program.offset();
            require(card.read8(offset) == direct.read8At(clock.time, offset));
            break;
        }
        case CardOperation::read16: {
            const std::uint16_t offset = program.offset();
            require(card.read16(offset) == direct.read16At(clock.time, offset));
            break;
        }
        case CardOperation::advance: clock.time = std::min(clock.time + program.word(), programTimeLimit); break;
        case CardOperation::render:
            card.advanceTo(clock.time);
            direct.advanceTo(clock.time);
            break;
        case CardOperation::restart:
            card.restartFrameClock(clock.time);
            direct.restartFrameClock(clock.time);
            ++grids;
            break;
        case CardOperation::count: break;
        }
        require(rateWithinBounds(card.frameRate()));
        sink.takeFrom(card);
        directSink.takeFrom(direct);
    }

    card.advanceTo(clock.time);
    direct.advanceTo(clock.time);
    sink.takeFrom(card);
    directSink.takeFrom(direct);
    const std::uint64_t frames = card.framesRendered();
    require(sink.taken == frames);
    require(directSink.taken == frames && directSink.digest == sink.digest);
    require(frames * pitClockHz <= clock.time * fastestRateHz);
    require((frames + grids) * pitClockHz * mostVoices >= clock.time * synthClockHz);
}

} // namespace quandor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quandor::runCardProgram(data, size);
    return 0;
}
