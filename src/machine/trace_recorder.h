// Writes every card port access and timer event, one line each, in the trace
// format: out8/out16/in8/in16 with lower-case hex, divisor D, hook, unhook,
// irq N, chain.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quandor {

class TraceRecorder final {
public:
    explicit TraceRecorder(std::FILE* out) : out_(out) {}

    void portWrite8(std::uint16_t port, std::uint8_t value);
    void portWrite16(std::uint16_t port, std::uint16_t value);
    void portRead8(std::uint16_t port, std::uint8_t value);
    void portRead16(std::uint16_t port, std::uint16_t value);

    void divisor(std::uint16_t value); // written in decimal, 0 for 65,536
    void hook();                       // also restarts the irq count
    void unhook();
    void irq(); // irq N, N counted from 1 after each hook
    void chain();

private:
    std::FILE* out_;
    std::uint64_t irqCount_ = 0;
};

} // namespace quandor
