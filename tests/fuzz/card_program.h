// A card-port program: the card fuzzer's input format. The first byte picks
// the card's mode (bit 0: clean), then operations follow, each an opcode byte
// (taken modulo the number of operations) and its operands, little-endian:
//   write8 offset16 value8 | write16 offset16 value16 | read8 offset16 |
//   read16 offset16 | advance ticks16 | render | restart
// Offsets are taken modulo the card's 0x110 ports; advance moves emulated time
// on (by at most a tenth of a second per program in all); render renders up
// to now; restart starts the frame grid afresh now. A program cut short ends
// at its last whole operation.
#pragma once

#include "driver/registers.h"

#include <cstdint>
#include <vector>

namespace quandor {

enum class CardOperation : std::uint8_t { write8, write16, read8, read16, advance, render, restart, count };

inline constexpr std::uint16_t cardPortCount = 0x110;
inline constexpr std::uint64_t programTimeLimit = 119'318; // PIT ticks: 0.1 s

// Builds programs, for seeds and tests.
class CardProgram {
public:
    explicit CardProgram(bool clean) { bytes_.push_back(clean ? 1 : 0); }

    CardProgram& write8(std::uint16_t offset, std::uint8_t value) {
        op(CardOperation::write8);
        word(offset);
        bytes_.push_back(value);
        return *this;
    }
    CardProgram& write16(std::uint16_t offset, std::uint16_t value) {
        op(CardOperation::write16);
        word(offset);
        word(value);
        return *this;
    }
    CardProgram& read8(std::uint16_t offset) {
        op(CardOperation::read8);
        word(offset);
        return *this;
    }
    CardProgram& read16(std::uint16_t offset) {
        op(CardOperation::read16);
        word(offset);
        return *this;
    }
    CardProgram& advance(std::uint16_t ticks) {
        op(CardOperation::advance);
        word(ticks);
        return *this;
    }
    CardProgram& render() {
        op(CardOperation::render);
        return *this;
    }
    CardProgram& restart() {
        op(CardOperation::restart);
        return *this;
    }
    // A register write as a driver makes it: number to +0x103, then the data.
    CardProgram& register8(std::uint8_t number, std::uint8_t value) {
        return write8(registerSelectPort, number).write8(dataHighPort, value);
    }
    CardProgram& register16(std::uint8_t number, std::uint16_t value) {
        return write8(registerSelectPort, number).write16(dataLowPort, value);
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    void op(CardOperation operation) { bytes_.push_back(static_cast<std::uint8_t>(operation)); }
    void word(std::uint16_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    std::vector<std::uint8_t> bytes_;
};

// Runs the program on a fresh card; aborts when the card renders frames at a
// rate outside its bounds or runs ahead of (or falls behind) emulated time.
void runCardProgram(const std::uint8_t* data, std::size_t size);

} // namespace quandor
