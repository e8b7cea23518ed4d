#include "machine/trace_recorder.h"

#include <cinttypes>

namespace quandor {

void TraceRecorder::portWrite8(std::uint16_t port, std::uint8_t value) {
    std::fprintf(out_, "out8 %04x %02x\n", unsigned{port}, unsigned{value});
}

void TraceRecorder::portWrite16(std::uint16_t port, std::uint16_t value) {
    std::fprintf(out_, "out16 %04x %04x\n", unsigned{port}, unsigned{value});
}

void TraceRecorder::portRead8(std::uint16_t port, std::uint8_t value) {
    std::fprintf(out_, "in8 %04x %02x\n", unsigned{port}, unsigned{value});
}

void TraceRecorder::portRead16(std::uint16_t port, std::uint16_t value) {
    std::fprintf(out_, "in16 %04x %04x\n", unsigned{port}, unsigned{value});
}

void TraceRecorder::divisor(std::uint16_t value) { std::fprintf(out_, "divisor %u\n", unsigned{value}); }

void TraceRecorder::hook() {
    irqCount_ = 0;
    std::fputs("hook\n", out_);
}

void TraceRecorder::unhook() { std::fputs("unhook\n", out_); }

void TraceRecorder::irq() { std::fprintf(out_, "irq %" PRIu64 "\n", ++irqCount_); }

void TraceRecorder::chain() { std::fputs("chain\n", out_); }

} // namespace quandor
