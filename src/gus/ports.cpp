// Port and register decode. Register number to +0x103, then data: a 16-bit
// register takes its word at +0x104 (low byte, then high byte at +0x105,
// which latches it); an 8-bit register takes its byte at +0x105 (and at
// +0x104, as a real card answers there too). Voice registers act on the
// voice in +0x102 and read back under their number with bit 7 set.
//
// The names below are the chip's own, kept apart from the driver's
// (src/driver/registers.h) on purpose: the driver's tests run it against this
// decode, which catches a wrong number only while the two are written apart.
#include "gus/card_impl.h"
#include "gus/voice.h"

namespace quandor {
namespace {

namespace port {
constexpr std::uint16_t mixControl = 0x000;
constexpr std::uint16_t irqStatus = 0x006;
constexpr std::uint16_t adlibControl = 0x008;
constexpr std::uint16_t adlibData = 0x009;
constexpr std::uint16_t voiceSelect = 0x102;
constexpr std::uint16_t registerSelect = 0x103;
constexpr std::uint16_t dataLow = 0x104;
constexpr std::uint16_t dataHigh = 0x105;
constexpr std::uint16_t memoryData = 0x107;
} // namespace port

// Register numbers as written to +0x103.
namespace reg {
enum Number : std::uint8_t {
    // Voice registers, read back as 0x80 + number.
    voiceControl = 0x00,
    frequencyControl = 0x01,
    startHigh = 0x02,
    startLow = 0x03,
    endHigh = 0x04,
    endLow = 0x05,
    rampRate = 0x06,
    rampStart = 0x07,
    rampEnd = 0x08,
    volume = 0x09,
    positionHigh = 0x0A,
    positionLow = 0x0B,
    pan = 0x0C,
    rampControl = 0x0D,
    lastVoiceRegister = 0x0D,
    // Global registers.
    activeVoices = 0x0E,
    dmaControl = 0x41,
    dmaAddress = 0x42,
    memoryAddressLow = 0x43,
    memoryAddressHigh = 0x44,
    timerControl = 0x45,
    timer1Count = 0x46,
    timer2Count = 0x47,
    samplingRate = 0x48,
    samplingControl = 0x49,
    reset = 0x4C,
    // Read numbers of the globals that read back.
    readFlag = 0x80,
    activeVoicesRead = 0x8E,
    irqSourceRead = 0x8F,
};
} // namespace reg

// Voice registers 00-0D, read as 80-8D (reads without bit 7 give the same).
int voiceRegisterOf(std::uint8_t number) {
    int base = number & 0x7F;
    return base <= reg::lastVoiceRegister ? base : -1;
}

bool isWide(std::uint8_t number) {
    switch (voiceRegisterOf(number)) {
    case reg::frequencyControl:
    case reg::startHigh:
    case reg::startLow:
    case reg::endHigh:
    case reg::endLow:
    case reg::volume:
    case reg::positionHigh:
    case reg::positionLow: return true;
    default: return number == reg::dmaAddress || number == reg::memoryAddressLow;
    }
}

std::uint8_t keepPending(std::uint8_t old, std::uint8_t written, std::uint8_t irqEnable, std::uint8_t pending) {
    // The chip owns the pending bit; disabling the voice's interrupt drops it.
    std::uint8_t kept = (written & irqEnable) ? (old & pending) : 0;
    return static_cast<std::uint8_t>((written & ~pending) | kept);
}

} // namespace

void GusCard::Impl::writePort8(std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
    case port::mixControl: globals.mixControl = value; break;
    case port::adlibControl: globals.adlibControl = value; break;
    case port::adlibData: globals.adlibData = value; break;
    case port::voiceSelect: globals.voiceSelect = value & 0x1F; break;
    case port::registerSelect:
        globals.registerSelect = value;
        globals.lastDataByte = value;
        break;
    case port::dataLow:
        globals.dataLow = value;
        globals.lastDataByte = value;
        if (!isWide(globals.registerSelect)) {
            writeRegister(globals.registerSelect, value);
        }
        break;
    case port::dataHigh:
        globals.lastDataByte = value;
        if (isWide(globals.registerSelect)) {
            writeRegister(globals.registerSelect, static_cast<std::uint16_t>(globals.dataLow | value << 8));
        } else {
            writeRegister(globals.registerSelect, value);
        }
        break;
    case port::memoryData:
        parked.known = false;
        memory[globals.memoryAddress] = value;
        if (globals.memoryAddress == 0) {
            memory[gus::memorySize] = value;
        }
        break;
    default: break; // MIDI, latches: not emulated
    }
}

void GusCard::Impl::writePort16(std::uint16_t offset, std::uint16_t value) {
    if (offset == port::dataLow) {
        // One access: a 16-bit register takes the word, an 8-bit one its high byte.
        globals.dataLow = static_cast<std::uint8_t>(value);
        globals.lastDataByte = static_cast<std::uint8_t>(value >> 8);
        writeRegister(globals.registerSelect, isWide(globals.registerSelect) ? value : value >> 8);
        return;
    }
    writePort8(offset, static_cast<std::uint8_t>(value));
    writePort8(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t GusCard::Impl::readPort8(std::uint16_t offset) {
    switch (offset) {
    case port::irqStatus: return irqStatus();
    case port::adlibControl: return 0x00; // no timer has expired
    case port::voiceSelect: return globals.voiceSelect;
    case port::registerSelect: return globals.lastDataByte;
    case port::dataLow: {
        // the low byte of a 16-bit register, or the whole 8-bit one
        auto byte = static_cast<std::uint8_t>(readRegister(globals.registerSelect));
        globals.lastDataByte = byte;
        return byte;
    }
    case port::dataHigh: {
        std::uint16_t value = readRegister(globals.registerSelect);
        auto byte = static_cast<std::uint8_t>(isWide(globals.registerSelect) ? value >> 8 : value);
        globals.lastDataByte = byte;
        return byte;
    }
    case port::memoryData: return memory[globals.memoryAddress];
    default: return 0xFF; // mix control and the write-only latches
    }
}

std::uint16_t GusCard::Impl::readPort16(std::uint16_t offset) {
    if (offset == port::dataLow) {
        std::uint16_t value = readRegister(globals.registerSelect);
        if (!isWide(globals.registerSelect)) {
            value = static_cast<std::uint16_t>((value & 0xFF) * 0x101);
        }
        globals.lastDataByte = static_cast<std::uint8_t>(value >> 8);
        return value;
    }
    std::uint8_t low = readPort8(offset);
    std::uint8_t high = readPort8(static_cast<std::uint16_t>(offset + 1));
    return static_cast<std::uint16_t>(low | high << 8);
}

void GusCard::Impl::writeRegister(std::uint8_t number, std::uint16_t value) {
    using namespace gus;
    const unsigned v = globals.voiceSelect;
    const auto byte = static_cast<std::uint8_t>(value);
    if (number >= reg::readFlag) {
        return; // read numbers
    }
    parked.known = false;
    switch (number) {
    case reg::voiceControl:
        voices.voiceControl[v] =
            keepPending(voices.voiceControl[v], byte, voice_control::irqEnable, voice_control::irqPending);
        break;
    case reg::frequencyControl:
        voices.frequencyControl[v] = value;
        updateStep(v);
        break;
    case reg::startHigh: voices.start[v] = (voices.start[v] & 0xFFFF) | std::uint32_t{value & 0x1FFFu} << 16; break;
    case reg::startLow: voices.start[v] = (voices.start[v] & 0x1FFF0000) | (value & 0xFFE0u); break;
    case reg::endHigh: voices.end[v] = (voices.end[v] & 0xFFFF) | std::uint32_t{value & 0x1FFFu} << 16; break;
    case reg::endLow: voices.end[v] = (voices.end[v] & 0x1FFF0000) | (value & 0xFFE0u); break;
    case reg::rampRate: voices.rampRate[v] = byte; break;
    case reg::rampStart: voices.rampStart[v] = byte; break;
    case reg::rampEnd: voices.rampEnd[v] = byte; break;
    case reg::volume: voices.volume[v] = static_cast<std::uint16_t>(value >> 4); break;
    case reg::positionHigh: {
        // The card's position is the 29-bit address and fraction; the finer
        // bits below it start from zero at every write.
        auto cardPosition = static_cast<std::uint32_t>(voices.position[v] >> extraBits);
        cardPosition = (cardPosition & 0xFFFF) | std::uint32_t{value & 0x1FFFu} << 16;
        voices.position[v] = std::uint64_t{cardPosition} << extraBits;
        break;
    }
    case reg::positionLow: {
        auto cardPosition = static_cast<std::uint32_t>(voices.position[v] >> extraBits);
        cardPosition = (cardPosition & 0x1FFF0000) | value;
        voices.position[v] = std::uint64_t{cardPosition} << extraBits;
        break;
    }
    case reg::pan: voices.pan[v] = byte & 0x0F; break;
    case reg::rampControl:
        voices.rampControl[v] =
            keepPending(voices.rampControl[v], byte, ramp_control::irqEnable, ramp_control::irqPending);
        voices.rampCounter[v] = 0;
        break;
    case reg::activeVoices: setActiveVoices(byte); break;
    case reg::dmaControl: globals.dmaControl = byte; break;
    case reg::dmaAddress: globals.dmaAddress = value; break;
    case reg::memoryAddressLow: globals.memoryAddress = (globals.memoryAddress & 0xF0000) | value; break;
    case reg::memoryAddressHigh:
        globals.memoryAddress = (globals.memoryAddress & 0xFFFF) | std::uint32_t{byte & 0x0Fu} << 16;
        break;
    case reg::timerControl: globals.timerControl = byte; break;
    case reg::timer1Count: globals.timer1Count = byte; break;
    case reg::timer2Count: globals.timer2Count = byte; break;
    case reg::samplingRate: globals.samplingRate = byte; break;
    case reg::samplingControl: globals.samplingControl = byte; break;
    case reg::reset: writeReset(byte); break;
    default: break;
    }
}

std::uint16_t GusCard::Impl::readRegister(std::uint8_t number) {
    using namespace gus;
    const unsigned v = globals.voiceSelect;
    switch (voiceRegisterOf(number)) {
    case reg::voiceControl: return voices.voiceControl[v];
    case reg::frequencyControl: return voices.frequencyControl[v];
    case reg::startHigh: return static_cast<std::uint16_t>(voices.start[v] >> 16);
    case reg::startLow: return static_cast<std::uint16_t>(voices.start[v]);
    case reg::endHigh: return static_cast<std::uint16_t>(voices.end[v] >> 16);
    case reg::endLow: return static_cast<std::uint16_t>(voices.end[v]);
    case reg::rampRate: return voices.rampRate[v];
    case reg::rampStart: return voices.rampStart[v];
    case reg::rampEnd: return voices.rampEnd[v];
    case reg::volume: return static_cast<std::uint16_t>(voices.volume[v] << 4);
    case reg::positionHigh: return static_cast<std::uint16_t>(voices.position[v] >> (extraBits + 16));
    case reg::positionLow: return static_cast<std::uint16_t>(voices.position[v] >> extraBits);
    case reg::pan: return voices.pan[v];
    case reg::rampControl: return voices.rampControl[v];
    default: break;
    }
    switch (number) {
    case reg::activeVoicesRead: return globals.activeVoicesRegister;
    case reg::irqSourceRead: return readIrqSource();
    case reg::dmaControl: return globals.dmaControl & 0xBF; // no DMA runs, so no terminal count pends
    case reg::dmaAddress: return globals.dmaAddress;
    case reg::memoryAddressLow: return static_cast<std::uint16_t>(globals.memoryAddress);
    case reg::memoryAddressHigh: return static_cast<std::uint16_t>(globals.memoryAddress >> 16);
    case reg::timerControl: return globals.timerControl;
    case reg::samplingRate: return globals.samplingRate;
    case reg::samplingControl: return globals.samplingControl & 0xBF; // no sampling, nothing pends
    case reg::reset: return globals.reset;
    default: return 0xFF;
    }
}

} // namespace quandor
