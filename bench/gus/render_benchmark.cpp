// The card's render loop as the player uses it: 20 active voices, 8 of them
// playing looped 8-bit samples at song pitches, 12 stopped on the floor
// volume. real_time_factor is seconds of sound rendered per second of CPU.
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

void BM_RenderAuthentic(benchmark::State& state) { renderSong(state, quandor::CardMode::authentic); }
void BM_RenderClean(benchmark::State& state) { renderSong(state, quandor::CardMode::clean); }

} // namespace

BENCHMARK(BM_RenderAuthentic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderClean)->Unit(benchmark::kMillisecond);
