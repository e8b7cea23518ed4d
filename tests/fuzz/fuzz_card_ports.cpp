// A card-port program (see card_program.h) straight into a fresh emulated
// card. The address checks catch the card reading or writing outside its
// memory, registers or output buffers; the checks here catch frames at a rate
// the card cannot have, or more or fewer frames than the emulated time holds.
#include "card_program.h"

#include "audio/frame_sink.h"
#include "gus/gus_card.h"
#include "platform/timing.h"

#include <algorithm>
#include <cstdlib>

namespace quandor {

namespace {

constexpr std::uint64_t synthClockHz = 617'400;
constexpr std::uint64_t mostVoices = 32;   // the slowest rate: 617,400 / 32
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

// Takes every block, reading both ends of it so that a block shorter than
// its count is an address fault.
class CheckingSink final : public FrameSink {
public:
    void writeFrames(const std::int16_t* frames, std::size_t count, double frameRate) override {
        require(rateWithinBounds(frameRate));
        if (count > 0) edges += frames[0] + frames[2 * count - 1];
        taken += count;
    }
    std::uint64_t taken = 0;
    int edges = 0;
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
    CheckingSink sink;
    GusCard card(clock, mode, &sink);
    // Each write or restart may start a new frame grid, which may drop the
    // part of a frame the old one had begun.
    std::uint64_t grids = 1;

    while (program.has(1)) {
        const auto operation = static_cast<CardOperation>(program.byte() % static_cast<std::uint8_t>(CardOperation::count));
        if (!program.has(operandBytes(operation))) break;
        switch (operation) {
        case CardOperation::write8: {
            const std::uint16_t offset = program.offset();
            card.write8(offset, program.byte());
            ++grids;
            break;
        }
        case CardOperation::write16: {
            const std::uint16_t offset = program.offset();
            card.write16(offset, program.word());
            ++grids;
            break;
        }
        case CardOperation::read8: sink.edges += card.read8(program.offset()); break;
        case CardOperation::read16: sink.edges += card.read16(program.offset()); break;
        case CardOperation::advance:
            clock.time = std::min(clock.time + program.word(), programTimeLimit);
            break;
        case CardOperation::render: card.advanceTo(clock.time); break;
        case CardOperation::restart:
            card.restartFrameClock(clock.time);
            ++grids;
            break;
        case CardOperation::count: break;
        }
        require(rateWithinBounds(card.frameRate()));
    }

    card.advanceTo(clock.time);
    const std::uint64_t frames = card.framesRendered();
    require(sink.taken == frames);
    require(frames * pitClockHz <= clock.time * fastestRateHz);
    require((frames + grids) * pitClockHz * mostVoices >= clock.time * synthClockHz);
}

} // namespace quandor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quandor::runCardProgram(data, size);
    return 0;
}
