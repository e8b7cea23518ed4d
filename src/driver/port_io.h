// The four primitives through which the card driver reaches the card's I/O
// ports. The emulated machine's port bus provides them; tests record them.
#pragma once

#include <cstdint>

namespace quandor {

class CardPortIo {
public:
    virtual ~CardPortIo() = default;
    virtual void cardWrite8(std::uint16_t port, std::uint8_t value) = 0;
    // Low byte to port, high byte to port + 1, as one access.
    virtual void cardWrite16(std::uint16_t port, std::uint16_t value) = 0;
    virtual std::uint8_t cardRead8(std::uint16_t port) = 0;
    virtual std::uint16_t cardRead16(std::uint16_t port) = 0;
};

} // namespace quandor
