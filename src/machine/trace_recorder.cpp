#include "machine/trace_recorder.h"

#include <cinttypes>
#include <cstddef>
#include <stdio.h>

namespace quandor {

namespace {
constexpr char hexDigits[] = "0123456789abcdef";

// "NAME PPPP VV\n" with lower-case hex, formatted by hand: a trace of a long
// run has millions of these lines, and printf's parsing would be most of it.
// The board's bus lock keeps one writer at a time, so the stream's own lock
// is not taken.
template <std::size_t NameLength>
void writeAccess(std::FILE* out, const char (&name)[NameLength], std::uint16_t port, unsigned value, int valueDigits) {
    char line[NameLength + 12];
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < NameLength; ++i) line[n++] = name[i];
    line[n++] = ' ';
    for (int shift = 12; shift >= 0; shift -= 4) line[n++] = hexDigits[(port >> shift) & 0xF];
    line[n++] = ' ';
    for (int shift = 4 * (valueDigits - 1); shift >= 0; shift -= 4) line[n++] = hexDigits[(value >> shift) & 0xF];
    line[n++] = '\n';
    fwrite_unlocked(line, 1, n, out);
}
} // namespace

void TraceRecorder::portWrite8(std::uint16_t port, std::uint8_t value) { writeAccess(out_, "out8", port, value, 2); }

void TraceRecorder::portWrite16(std::uint16_t port, std::uint16_t value) { writeAccess(out_, "out16", port, value, 4); }

void TraceRecorder::portRead8(std::uint16_t port, std::uint8_t value) { writeAccess(out_, "in8", port, value, 2); }

void TraceRecorder::portRead16(std::uint16_t port, std::uint16_t value) { writeAccess(out_, "in16", port, value, 4); }

void TraceRecorder::divisor(std::uint16_t value) { std::fprintf(out_, "divisor %u\n", unsigned{value}); }

void TraceRecorder::hook() {
    irqCount_ = 0;
    std::fputs("hook\n", out_);
}

void TraceRecorder::unhook() { std::fputs("unhook\n", out_); }

void TraceRecorder::irq() { std::fprintf(out_, "irq %" PRIu64 "\n", ++irqCount_); }

void TraceRecorder::chain() { std::fputs("chain\n", out_); }

} // namespace quandor
