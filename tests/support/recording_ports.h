// A card-port recorder for tests: every access becomes a trace line
// ("out8 0322 05", "in16 0324 1234"), and reads are answered from a queue of
// values (0 when it is empty).
#pragma once

#include "driver/port_io.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace quandor {

class RecordingPorts final : public CardPortIo {
public:
    void cardWrite8(std::uint16_t port, std::uint8_t value) override { add("out8", port, value, 2); }
    void cardWrite16(std::uint16_t port, std::uint16_t value) override { add("out16", port, value, 4); }
    std::uint8_t cardRead8(std::uint16_t port) override {
        auto value = static_cast<std::uint8_t>(next());
        add("in8", port, value, 2);
        return value;
    }
    std::uint16_t cardRead16(std::uint16_t port) override {
        auto value = next();
        add("in16", port, value, 4);
        return value;
    }

    std::vector<std::string> lines;
    std::deque<std::uint16_t> readValues;

private:
    std::uint16_t next() {
        if (readValues.empty()) return 0;
        auto value = readValues.front();
        readValues.pop_front();
        return value;
    }
    void add(const char* kind, std::uint16_t port, unsigned value, int digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%s %04x %0*x", kind, port, digits, value);
        lines.emplace_back(text);
    }
};

} // namespace quandor
