#include "seed_card_programs.h"

#include "card_program.h"
#include "fuzz_machine.h"
#include "seed_modules.h"

#include "launcher/system.h"
#include "platform/timing.h"

namespace quandor {

namespace {

constexpr std::uint16_t interruptTicks = playerTimerDivisor;

// Forwards the driver's accesses to the machine's card and writes each down
// as an operation at the card's own offsets.
class ProgramRecorder final : public CardPortIo {
public:
    ProgramRecorder(CardPortIo& card, CardProgram& program) : card_(card), program_(program) {}
    void cardWrite8(std::uint16_t port, std::uint8_t value) override {
        program_.write8(offset(port), value);
        card_.cardWrite8(port, value);
    }
    void cardWrite16(std::uint16_t port, std::uint16_t value) override {
        program_.write16(offset(port), value);
        card_.cardWrite16(port, value);
    }
    std::uint8_t cardRead8(std::uint16_t port) override {
        program_.read8(offset(port));
        return card_.cardRead8(port);
    }
    std::uint16_t cardRead16(std::uint16_t port) override {
        program_.read16(offset(port));
        return card_.cardRead16(port);
    }

private:
    static std::uint16_t offset(std::uint16_t port) { return static_cast<std::uint16_t>(port - FuzzMachine::cardBase); }
    CardPortIo& card_;
    CardProgram& program_;
};

// The card reset, the load and the first tenth of a second of a song, as the
// driver plays it.
std::vector<std::uint8_t> driverTraffic(const std::vector<std::uint8_t>& module, bool clean) {
    FuzzMachine machine;
    CardProgram program(clean);
    ProgramRecorder recorder(machine.ports(), program);
    machine.beginInput(module.data(), module.size());
    System system(machine, recorder);
    if (startSongOnCard(system, FuzzMachine::cardBase, FuzzMachine::songName).playing) {
        for (std::uint64_t t = 0; t + interruptTicks <= programTimeLimit; t += interruptTicks) {
            program.advance(interruptTicks);
            machine.deliverInterrupts(1);
        }
        stopSong(system.launcher);
    }
    return program.bytes();
}

// Lifts reset with the DAC on, line out on, and the given active voices.
CardProgram& startCard(CardProgram& program, std::uint8_t activeVoices) {
    program.register8(resetRegister, resetHold).register8(resetRegister, resetRunWithOutput);
    program.register8(resetRegister, resetRunWithOutput).write8(mixControlPort, 0x00);
    return program.register8(activeVoicesRegister, activeVoices);
}

// A sample at address through length bytes of card memory, each byte by the
// memory port.
void writeSample(CardProgram& program, std::uint32_t address, int length) {
    for (int i = 0; i < length; ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        program.register16(memoryAddressLowRegister, static_cast<std::uint16_t>(at));
        program.register8(memoryAddressHighRegister, static_cast<std::uint8_t>(at >> 16));
        program.write8(cardMemoryPort, static_cast<std::uint8_t>(i * 29));
    }
}

// A voice's loop bounds and position in 1/512 sample, written as the card takes them.
void voiceBounds(CardProgram& program, std::uint32_t start, std::uint32_t end, std::uint32_t position) {
    auto high = [](std::uint32_t address) { return static_cast<std::uint16_t>(address >> 7); };
    auto low = [](std::uint32_t address) { return static_cast<std::uint16_t>(address << 9); };
    program.register16(loopStartHighRegister, high(start)).register16(loopStartHighRegister + 1, low(start));
    program.register16(endHighRegister, high(end)).register16(endHighRegister + 1, low(end));
    program.register16(positionHighRegister, high(position)).register16(positionHighRegister + 1, low(position));
}

// Voices in every loop mode, 8 and 16 bits, forward and backward, with their
// interrupts on, read back while they play.
std::vector<std::uint8_t> loopModes(bool clean) {
    CardProgram program(clean);
    startCard(program, activeVoicesBase | 31);
    writeSample(program, 0x00000, 64);
    writeSample(program, 0xFFFC0, 64); // the top of memory: the interpolation partner wraps to 0
    // One-shot, loop, bidirectional, loop with interrupt; then 16-bit and backward mixes of them.
    const std::uint8_t controls[] = {0x00, 0x08, 0x18, 0x28, 0x4C, 0x5C, 0x3C, 0x48};
    for (std::uint8_t voice = 0; voice < 8; ++voice) {
        program.write8(voiceSelectPort, voice);
        const std::uint32_t base = voice % 2 ? 0xFFFC0 : 0x00000;
        voiceBounds(program, base + 4, base + 60, base + 8 + voice);
        program.register16(frequencyControlRegister, static_cast<std::uint16_t>(0x0400 + voice * 0x0B40));
        program.register16(currentVolumeRegister, 0xE000).register8(panRegister, static_cast<std::uint8_t>(voice * 2));
        program.register8(voiceControlRegister, controls[voice]);
    }
    for (int i = 0; i < 20; ++i) {
        program.advance(2000).read8(irqStatusPort).write8(registerSelectPort, irqSourceRead).read8(dataHighPort);
        program.write8(voiceSelectPort, static_cast<std::uint8_t>(i % 8));
        program.write8(registerSelectPort, positionHighRead).read16(dataLowPort);
        program.write8(registerSelectPort, positionLowRead).read16(dataLowPort);
    }
    return program.bytes();
}

// Volume ramps up, down, looping and bidirectional, with rollover, at several
// rates; then the active voices change and the card is reset while playing.
std::vector<std::uint8_t> rampsAndResets(bool clean) {
    CardProgram program(clean);
    startCard(program, activeVoicesBase | 13);
    writeSample(program, 0x1000, 32);
    // Up, down, looping, bidirectional, with interrupt, down with rollover, and mixes.
    const std::uint8_t ramps[] = {0x00, 0x40, 0x08, 0x18, 0x20, 0x64, 0x38, 0x04};
    for (std::uint8_t voice = 0; voice < 8; ++voice) {
        program.write8(voiceSelectPort, voice);
        voiceBounds(program, 0x1000, 0x101F, 0x1000);
        program.register16(frequencyControlRegister, 0x0800).register8(voiceControlRegister, voiceLoopBit);
        program.register8(rampRateRegister, static_cast<std::uint8_t>(voice * 0x21));
        program.register8(rampStartRegister, 0x10).register8(rampEndRegister, 0xF0);
        program.register16(currentVolumeRegister, voice % 2 ? 0xF000 : 0x1000)
            .register8(rampControlRegister, ramps[voice]);
    }
    program.advance(6000).render().write8(registerSelectPort, irqSourceRead).read8(dataHighPort).read8(irqStatusPort);
    program.register8(activeVoicesRegister, activeVoicesBase | 31).advance(3000).restart().advance(3000);
    program.register8(resetRegister, resetHold).advance(2000).register8(resetRegister, resetRun).advance(2000);
    // DMA, timer and AdLib latches, which the card takes and otherwise ignores.
    program.register16(dmaControlRegister, 0x1234)
        .register8(timerControlRegister, 0x0C)
        .read8(0x008)
        .write8(0x009, 0x04);
    return program.bytes();
}

} // namespace

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seedCardPrograms() {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
    for (const auto& [name, module] : seedModules()) {
        if (name == "mk-effects") seeds.emplace_back("driver-mk", driverTraffic(module, false));
        if (name == "8chn-effects") seeds.emplace_back("driver-8chn-clean", driverTraffic(module, true));
    }
    seeds.emplace_back("loop-modes", loopModes(false));
    seeds.emplace_back("loop-modes-clean", loopModes(true));
    seeds.emplace_back("ramps-and-resets", rampsAndResets(false));
    seeds.emplace_back("ramps-and-resets-clean", rampsAndResets(true));
    return seeds;
}

} // namespace quandor
