// An I/O port bus: devices answer at a range of ports, an observer sees
// every access, and a port where nothing answers takes writes into nowhere
// and reads as 0xFF. The machines reach their card by the board's own ports
// (machine/pc.h), which follow these rules for the card alone; this general
// form is the model that path is tested against, and what tests put the
// card driver on.
#pragma once

#include "driver/port_io.h"
#include "gus/gus_card.h"
#include "machine/trace_recorder.h"

#include <cstdint>
#include <vector>

namespace quandor {

// A device on the bus sees offsets from its own base.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual void write8(std::uint16_t offset, std::uint8_t value) = 0;
    virtual std::uint8_t read8(std::uint16_t offset) = 0;
    // A 16-bit access: low byte at offset, high byte at offset + 1.
    virtual void write16(std::uint16_t offset, std::uint16_t value);
    virtual std::uint16_t read16(std::uint16_t offset);
};

class PortObserver {
public:
    virtual ~PortObserver() = default;
    virtual void portWrite8(std::uint16_t port, std::uint8_t value) = 0;
    virtual void portWrite16(std::uint16_t port, std::uint16_t value) = 0;
    virtual void portRead8(std::uint16_t port, std::uint8_t value) = 0;
    virtual void portRead16(std::uint16_t port, std::uint16_t value) = 0;
};

// The emulated card as a device, at the moment the caller keeps in `moment`.
class CardDevice final : public PortDevice {
public:
    CardDevice(GusCard& card, const std::uint64_t& moment) : card_(card), moment_(moment) {}
    void write8(std::uint16_t offset, std::uint8_t value) override { card_.write8(moment_, offset, value); }
    std::uint8_t read8(std::uint16_t offset) override { return card_.read8(moment_, offset); }
    void write16(std::uint16_t offset, std::uint16_t value) override { card_.write16(moment_, offset, value); }
    std::uint16_t read16(std::uint16_t offset) override { return card_.read16(moment_, offset); }

private:
    GusCard& card_;
    const std::uint64_t& moment_;
};

// The trace recorder as the bus's observer.
class TracingObserver final : public PortObserver {
public:
    explicit TracingObserver(TraceRecorder& recorder) : recorder_(recorder) {}
    void portWrite8(std::uint16_t port, std::uint8_t value) override { recorder_.portWrite8(port, value); }
    void portWrite16(std::uint16_t port, std::uint16_t value) override { recorder_.portWrite16(port, value); }
    void portRead8(std::uint16_t port, std::uint8_t value) override { recorder_.portRead8(port, value); }
    void portRead16(std::uint16_t port, std::uint16_t value) override { recorder_.portRead16(port, value); }

private:
    TraceRecorder& recorder_;
};

class PortBus final : public CardPortIo {
public:
    // The device answers at ports base to base + length - 1 and sees them as
    // offsets 0 to length - 1.
    void attach(PortDevice& device, std::uint16_t base, std::uint16_t length);
    void setObserver(PortObserver* observer) { observer_ = observer; }

    void cardWrite8(std::uint16_t port, std::uint8_t value) override;
    void cardWrite16(std::uint16_t port, std::uint16_t value) override;
    std::uint8_t cardRead8(std::uint16_t port) override;
    std::uint16_t cardRead16(std::uint16_t port) override;

private:
    struct Range {
        PortDevice* device;
        std::uint16_t base;
        std::uint16_t length;
    };
    const Range* find(std::uint16_t port) const;

    std::vector<Range> ranges_;
    PortObserver* observer_ = nullptr;
};

} // namespace quandor
