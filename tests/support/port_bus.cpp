/*
 * Routes each card access to the attached device whose range covers the port, and hands it the
 * offset from that range's base. A 16-bit access stays whole when one range holds both bytes and
 * is otherwise split by port. The observer hears of an access after the devices have acted, with
 * the full port number, and a split word still reaches it as one 16-bit access.
 */
#include "support/port_bus.h"

namespace quandor {

// The default for devices without word access of their own: 0x1234 at offset 4 becomes 0x34 at 4,
// then 0x12 at 5.
void PortDevice::write16(std::uint16_t offset, std::uint16_t value) {
    write8(offset, static_cast<std::uint8_t>(value & 0xFF));
    write8(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint16_t PortDevice::read16(std::uint16_t offset) {
    std::uint16_t low = read8(offset);
    std::uint16_t high = read8(static_cast<std::uint16_t>(offset + 1));
    return static_cast<std::uint16_t>(low | (high << 8));
}

void PortBus::attach(PortDevice& device, std::uint16_t base, std::uint16_t length) {
    // Only the pointer is kept, so the device must outlive the bus's use of it. Where ranges
    // overlap, the one attached first answers.
    ranges_.push_back({&device, base, length});
}

const PortBus::Range* PortBus::find(std::uint16_t port) const {
    for (const Range& range : ranges_) {
        // Held in 32 bits because a range may reach the top port: base 0xFFF0 with length 0x10
        // ends at 0x10000, which would wrap to 0 in 16 bits.
        std::uint32_t end = std::uint32_t{range.base} + range.length;
        if (port >= range.base && port < end) return &range;
    }
    return nullptr;
}

namespace {
// Both bytes of a 16-bit access fall in the same device's range.
bool holdsBoth(const auto* range, std::uint16_t port) {
    // With base 0x240 and length 0x10, a word at 0x24E is whole, while one at 0x24F is split.
    return range && std::uint32_t{port} + 1 < std::uint32_t{range->base} + range->length;
}
} // namespace

void PortBus::cardWrite8(std::uint16_t port, std::uint8_t value) {
    if (const Range* range = find(port)) range->device->write8(static_cast<std::uint16_t>(port - range->base), value);
    if (observer_) observer_->portWrite8(port, value);
}

void PortBus::cardWrite16(std::uint16_t port, std::uint16_t value) {
    const Range* range = find(port);
    if (holdsBoth(range, port)) {
        range->device->write16(static_cast<std::uint16_t>(port - range->base), value);
    } else {
        // The two bytes land on different devices (or on none): each goes
        // where its own port leads.
        auto high = static_cast<std::uint16_t>(port + 1);
        if (range)
            range->device->write8(static_cast<std::uint16_t>(port - range->base), static_cast<std::uint8_t>(value));
        if (const Range* next = find(high))
            next->device->write8(static_cast<std::uint16_t>(high - next->base), static_cast<std::uint8_t>(value >> 8));
    }
    if (observer_) observer_->portWrite16(port, value);
}

std::uint8_t PortBus::cardRead8(std::uint16_t port) {
    std::uint8_t value = 0xFF;
    if (const Range* range = find(port)) value = range->device->read8(static_cast<std::uint16_t>(port - range->base));
    if (observer_) observer_->portRead8(port, value);
    return value;
}

std::uint16_t PortBus::cardRead16(std::uint16_t port) {
    std::uint16_t value = 0xFFFF;
    const Range* range = find(port);
    if (holdsBoth(range, port)) {
        value = range->device->read16(static_cast<std::uint16_t>(port - range->base));
    } else {
        auto high = static_cast<std::uint16_t>(port + 1);
        // A byte that no device answers stays 0xFF, so a lone low byte of 0x12 reads as 0xFF12.
        std::uint16_t lowByte = 0xFF;
        std::uint16_t highByte = 0xFF;
        if (range) lowByte = range->device->read8(static_cast<std::uint16_t>(port - range->base));
        if (const Range* next = find(high))
            highByte = next->device->read8(static_cast<std::uint16_t>(high - next->base));
        value = static_cast<std::uint16_t>(lowByte | (highByte << 8));
    }
    if (observer_) observer_->portRead16(port, value);
    return value;
}

} // namespace quandor
