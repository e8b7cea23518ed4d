// The card's render loop as the player uses it: 20 active voices, 8 of them
// playing looped 8-bit samples at song pitches, 12 stopped on the floor
// volume. real_time_factor is seconds of sound rendered per second of CPU.
// And 32 voices all playing, rendered up to each of 1000 interrupts a
// second (about 19 frames a block) as a tracker player's timer has it, over
// 8- or 16-bit samples with forward or ping-pong loops: ns_per_voice_frame.
#include "gus/gus_card.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

// The song is set up on the card at the start of emulated time.
constexpr std::uint64_t setUpTime = 0;

class Register {
public:
    explicit Register(quandor::GusCard& card) : card_(card) {}
    void voice(int v) { card_.write8(setUpTime, 0x102, static_cast<std::uint8_t>(v)); }
    void byte(std::uint8_t number, std::uint8_t value) {
        card_.write8(setUpTime, 0x103, number);
        card_.write8(setUpTime, 0x105, value);
    }
    void word(std::uint8_t number, std::uint16_t value) {
        card_.write8(setUpTime, 0x103, number);
        card_.write16(setUpTime, 0x104, value);
    }
    void address(std::uint8_t high, std::uint32_t a) {
        word(high, static_cast<std::uint16_t>(a >> 7));
        word(static_cast<std::uint8_t>(high + 1), static_cast<std::uint16_t>((a & 0x7F) << 9));
    }

private:
    quandor::GusCard& card_;
};

void setUpSong(quandor::GusCard& card, quandor::CardMode) {
    Register reg(card);
    reg.byte(0x4C, 0);
    reg.byte(0x4C, 1);
    reg.byte(0x4C, 7);
    reg.byte(0x0E, 0xD3);
    card.write8(setUpTime, 0x000, 1);
    constexpr std::uint32_t sampleLength = 8000;
    for (std::uint32_t i = 0; i <= 8 * sampleLength; ++i) {
        reg.word(0x43, static_cast<std::uint16_t>(i));
        reg.byte(0x44, static_cast<std::uint8_t>(i >> 16));
        card.write8(setUpTime, 0x107, static_cast<std::uint8_t>(std::lround(90 * std::sin(i * 0.05))));
    }
    const std::uint16_t frequencies[8] = {276, 261, 233, 552, 138, 310, 1045, 416};
    for (int v = 0; v < 20; ++v) {
        reg.voice(v);
        reg.byte(0x06, 0x3F);
        reg.word(0x09, static_cast<std::uint16_t>(v < 8 ? 0xD000 + 0x100 * v : 0x4E20));
        reg.byte(0x0C, static_cast<std::uint8_t>(v % 16));
        if (v < 8) {
            std::uint32_t start = static_cast<std::uint32_t>(v) * sampleLength;
            reg.address(0x02, start + 100);
            reg.address(0x04, start + sampleLength);
            reg.address(0x0A, start);
            reg.word(0x01, frequencies[v]);
            reg.byte(0x00, 0x08);
        } else {
            // parked on sample data: a stopped voice still sounds its cursor
            reg.address(0x0A, 0x20);
            reg.byte(0x00, 0x03);
        }
    }
}

void renderSong(benchmark::State& state, quandor::CardMode mode) {
    quandor::GusCard card(mode);
    setUpSong(card, mode);
    constexpr std::uint64_t second = 1'193'182;
    quandor::RenderedFrames taken; // as a machine takes them, so that the buffer does not grow
    std::uint64_t time = setUpTime;
    for (auto _ : state) {
        time += second;
        card.advanceTo(time);
        card.takeFrames(taken);
    }
    state.counters["real_time_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<std::int64_t>(card.framesRendered()));
}

// 32 voices on looped samples of the given data width and loop kind, each
// at its own pitch up to about a sample a frame, under one fixed volume.
void setUpBusyVoices(quandor::GusCard& card, bool sixteenBit, bool pingPong) {
    Register reg(card);
    reg.byte(0x4C, 0);
    reg.byte(0x4C, 1);
    reg.byte(0x4C, 7);
    reg.byte(0x0E, 0xC0 | 31);
    card.write8(setUpTime, 0x000, 1);
    constexpr std::uint32_t bytes = 0x40000;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        reg.word(0x43, static_cast<std::uint16_t>(i));
        reg.byte(0x44, static_cast<std::uint8_t>(i >> 16));
        card.write8(setUpTime, 0x107, static_cast<std::uint8_t>(std::lround(90 * std::sin(i * 0.031))));
    }
    constexpr std::uint32_t length = 0x1000; // in points: bytes or words
    for (int v = 0; v < 32; ++v) {
        reg.voice(v);
        reg.byte(0x06, 0x3F);
        reg.word(0x09, static_cast<std::uint16_t>(0xC000 + 0x100 * v));
        reg.byte(0x0C, static_cast<std::uint8_t>(v % 16));
        const std::uint32_t start = static_cast<std::uint32_t>(v) * length;
        reg.address(0x02, start + 100);
        reg.address(0x04, start + length - 1);
        reg.address(0x0A, start + 37 * static_cast<std::uint32_t>(v));
        reg.word(0x01, static_cast<std::uint16_t>(300 + 23 * v));
        reg.byte(0x00, static_cast<std::uint8_t>((sixteenBit ? 0x04 : 0) | (pingPong ? 0x18 : 0x08)));
    }
}

void renderShortBlocks(benchmark::State& state, bool sixteenBit, bool pingPong) {
    quandor::GusCard card(quandor::CardMode::authentic);
    setUpBusyVoices(card, sixteenBit, pingPong);
    constexpr std::uint64_t interrupt = 1'193;
    quandor::RenderedFrames taken;
    std::uint64_t time = setUpTime;
    const std::uint64_t framesBefore = card.framesRendered();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            time += interrupt;
            card.advanceTo(time);
        }
        card.takeFrames(taken);
    }
    const auto voiceFrames = static_cast<double>(32 * (card.framesRendered() - framesBefore));
    state.counters["ns_per_voice_frame"] =
        benchmark::Counter(voiceFrames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ShortBlocks8BitLoops(benchmark::State& state) { renderShortBlocks(state, false, false); }
void BM_ShortBlocks8BitPingPong(benchmark::State& state) { renderShortBlocks(state, false, true); }
void BM_ShortBlocks16BitLoops(benchmark::State& state) { renderShortBlocks(state, true, false); }
void BM_ShortBlocks16BitPingPong(benchmark::State& state) { renderShortBlocks(state, true, true); }

void BM_RenderAuthentic(benchmark::State& state) { renderSong(state, quandor::CardMode::authentic); }
void BM_RenderClean(benchmark::State& state) { renderSong(state, quandor::CardMode::clean); }

} // namespace

BENCHMARK(BM_RenderAuthentic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortBlocks8BitLoops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortBlocks8BitPingPong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortBlocks16BitLoops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortBlocks16BitPingPong)->Unit(benchmark::kMillisecond);
