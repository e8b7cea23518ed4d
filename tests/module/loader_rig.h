// A loader wired to files in memory, a paragraph allocator and a card that
// keeps only what the loader writes: its sample memory and the pan positions.
#pragma once

#include "module/loader.h"
#include "module_writer/module_writer.h"
#include "support/fake_platform.h"

#include <utility>
#include <vector>

namespace quandor {

// Turns the loader's port writes back into a memory image. A data write acts on whichever register
// was selected last, so a write made before its select leaves a wrong address or no pan entry.
class CardMemoryPorts final : public CardPortIo {
public:
    static constexpr std::uint16_t base = 0x220;

    void cardWrite8(std::uint16_t port, std::uint8_t value) override {
        switch (port - base) {
        case voiceSelectPort: voice_ = value; break;
        case registerSelectPort: register_ = value; break;
        case dataHighPort:
            if (register_ == 0x44) addressHigh_ = value;
            if (register_ == 0x0C) pans.emplace_back(voice_, value);
            break;
        case cardMemoryPort: {
            const std::uint32_t address = (std::uint32_t{addressHigh_} << 16) | addressLow_;
            // The image ends at 0xFFFFF. High byte 0x10 with low word 0 gives 0x100000, which is
            // counted instead of stored, so the vector is not indexed past its end.
            if (address > 0xFFFFF) {
                ++outOfRangeWrites;
            } else {
                memory[address] = value;
                // Counts writes, not distinct addresses: the address does not advance by itself,
                // and writing one address twice adds 2.
                ++memoryWrites;
            }
            break;
        }
        default: break;
        }
    }
    void cardWrite16(std::uint16_t port, std::uint16_t value) override {
        if (port - base == dataLowPort && register_ == 0x43) addressLow_ = value;
    }
    std::uint8_t cardRead8(std::uint16_t) override { return 0; }
    std::uint16_t cardRead16(std::uint16_t) override { return 0; }

    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x100000, 0);
    std::uint32_t memoryWrites = 0;
    std::uint32_t outOfRangeWrites = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> pans; // voice, position

private:
    std::uint8_t voice_ = 0;
    std::uint8_t register_ = 0;
    std::uint16_t addressLow_ = 0;
    std::uint8_t addressHigh_ = 0;
};

struct LoaderRig {
    // The default is 38,400 paragraphs of 16 bytes, which is 600 KB.
    explicit LoaderRig(std::uint32_t memoryParagraphs = 600 * 64) : platform(memoryParagraphs) {
        platform.resizeProgramMemory(0x400); // give back what the program does not need, as at start-up
        // Must equal the base the ports subtract, or the writes would decode to the wrong register
        // or to none.
        card.cardPort = CardMemoryPorts::base;
    }

    bool load(std::vector<std::uint8_t> bytes) {
        platform.files["part10."] = std::move(bytes);
        return loadModule(loader, "part10.");
    }
    bool load(const ModuleDescription& module) { return load(writeModule(module)); }

    PlayerState& state() { return player.state; }
    const Instrument& instrument(int i) { return player.state.instruments[static_cast<std::size_t>(i)]; }

    // Members are constructed in this order and later ones are given earlier ones, so moving card
    // above ports or loader above player would hand over an object not yet constructed.
    FakePlatform platform;
    CardMemoryPorts ports;
    CardDriver card{ports};
    Player player{platform, card};
    ModuleLoader loader{platform, card, player};
};

// Sample bytes that differ from their neighbours and from other samples.
inline std::vector<std::int8_t> sampleBytes(std::size_t count, int seed) {
    std::vector<std::int8_t> bytes(count);
    // Neighbours differ by 13 modulo 256 and the seed shifts the whole run: seed 1 starts 38, 51,
    // 64. The pattern repeats after 256 bytes.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::int8_t>(static_cast<std::uint8_t>(seed * 37 + static_cast<int>(i) * 13 + 1));
    return bytes;
}

inline SampleRecord sampleOf(std::vector<std::int8_t> data) {
    SampleRecord sample;
    sample.data = std::move(data);
    return sample;
}

} // namespace quandor
