// quandor-tracker-bench: the tracker player's cost on the headless machine.
// The interrupt's job at 32 channels (one deliverInterrupts(1) call: the
// handler's job, then the card's rendering up to that moment; the fastest
// of several passes for each interrupt, as quandor-bench times the
// launcher's), and the render cost per voice-frame at 32 and at 8 channels;
// the interrupt's job for an S3M song at 32 channels too.
#include "machine/headless_machine.h"
#include "tracker_player/periods.h"
#include "tracker_player/tracker_song_player.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace quandor::tracker {
namespace {

constexpr double jobAimUs = 20;

// A busy song: every channel starts a note every other row and runs an
// effect on the ticks between (vibrato, slides, arpeggio, tremolo, tone
// portamento, retrigger), over looped and one-shot samples.
Module busySong(unsigned channels) {
    Module m;
    m.channels = channels;
    for (unsigned i = 0; i < 8; ++i) {
        Sample s;
        s.length = s.storedLength = 8000 + 1000 * i;
        s.data.resize(s.length);
        for (std::uint32_t f = 0; f < s.length; ++f) s.data[f] = static_cast<std::uint8_t>((f * (3 + i)) & 0xFF);
        if (i % 2 == 0) {
            s.loop = LoopKind::forward;
            s.loopStart = 1000;
            s.loopLength = s.length - 1000;
        }
        Instrument instrument;
        instrument.samples.push_back(s);
        m.instruments.push_back(instrument);
    }
    const std::uint8_t effects[][2] = {{0x4, 0x68}, {0xA, 0x02}, {0x0, 0x47}, {0x7, 0x44},
                                       {0x3, 0x08}, {0xE, 0x93}, {0x1, 0x01}, {0x6, 0x10}};
    for (unsigned p = 0; p < 4; ++p) {
        Pattern pattern;
        pattern.cells.resize(64 * channels);
        for (unsigned row = 0; row < 64; ++row)
            for (unsigned c = 0; c < channels; ++c) {
                Cell& cell = pattern.cells[row * channels + c];
                const unsigned kind = (c + row + p) % 8;
                if (row % 2 == 0) {
                    cell.note = static_cast<std::uint8_t>(firstTableNote + (c * 5 + row) % 36);
                    cell.period = periodOf(0, cell.note - firstTableNote);
                    cell.instrument = static_cast<std::uint8_t>(1 + (c + p) % 8);
                }
                cell.effect = effects[kind][0];
                cell.param = effects[kind][1];
            }
        m.patterns.push_back(pattern);
        m.orders.push_back(static_cast<std::uint8_t>(p));
    }
    return m;
}

// The same for the S3M replay: notes every other row over 8- and 16-bit
// samples with C-4 rates around 8363 Hz, and ScreamTracker's running effects
// between them (vibrato, slides by the shared memory, arpeggio, tremolo, tone
// portamento, retrigger, tremor, vibrato with slide).
Module busyS3mSong(unsigned channels) {
    Module m = busySong(channels);
    m.form = ModuleForm::s3m;
    for (unsigned i = 0; i < m.instruments.size(); ++i) {
        Sample& s = m.instruments[i].samples[0];
        s.c4Rate = 8363 + 500 * i;
        if (i % 4 == 1) {
            s.sixteenBit = true;
            s.data.resize(2 * std::size_t{s.length});
            for (std::uint32_t f = 0; f < s.length; ++f) s.data[2 * f + 1] = static_cast<std::uint8_t>(f * 5);
        }
    }
    const char effects[][2] = {{'H', 0x68}, {'D', 0x00}, {'J', 0x47}, {'R', 0x44},
                               {'G', 0x08}, {'Q', 0x13}, {'I', 0x21}, {'K', 0x02}};
    for (Pattern& pattern : m.patterns)
        for (unsigned i = 0; i < pattern.cells.size(); ++i) {
            Cell& cell = pattern.cells[i];
            const unsigned row = i / channels;
            const unsigned kind = (i % channels + row) % 8;
            if (cell.note != noNote) cell.note = static_cast<std::uint8_t>(37 + (i % channels * 5 + row) % 36);
            cell.period = 0;
            cell.effect = static_cast<std::uint8_t>(effects[kind][0] - 'A' + 1);
            cell.param = static_cast<std::uint8_t>(effects[kind][1]);
        }
    return m;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void timeJobs(unsigned channels, std::uint64_t interrupts, int passes, Module (*song)(unsigned) = busySong,
              const char* form = "MOD") {
    std::vector<double> fastest(interrupts, 1e9);
    std::vector<bool> ticked(interrupts, false);
    for (int pass = 0; pass < passes; ++pass) {
        HeadlessMachine machine{HeadlessOptions{}};
        TrackerSongPlayer player(machine, machine.ports());
        player.start(0x220, song(channels));
        for (std::uint64_t i = 0; i < interrupts; ++i) {
            const std::uint64_t before = player.view().ticksPlayed;
            const auto start = std::chrono::steady_clock::now();
            machine.deliverInterrupts(1);
            const double us = seconds(std::chrono::steady_clock::now() - start) * 1e6;
            fastest[i] = std::min(fastest[i], us);
            ticked[i] = player.view().ticksPlayed != before;
        }
        player.stop();
    }
    auto report = [](const char* what, std::vector<double> times) {
        std::sort(times.begin(), times.end());
        const auto rank = [&](double q) {
            return times[std::min(times.size() - 1, static_cast<std::size_t>(q * static_cast<double>(times.size())))];
        };
        std::printf("  %-22s %8zu  median %6.2f us  p99.9 %6.2f us  max %6.2f us\n", what, times.size(), rank(0.5),
                    rank(0.999), times.back());
        return rank(0.999);
    };
    std::vector<double> ticks, others;
    for (std::uint64_t i = 0; i < interrupts; ++i) (ticked[i] ? ticks : others).push_back(fastest[i]);
    std::printf("Interrupt jobs, %s at %u channels (%llu interrupts, fastest of %d passes)\n", form, channels,
                static_cast<unsigned long long>(interrupts), passes);
    report("player ticks", ticks);
    report("voice passes and rest", others);
    const double all = report("every interrupt", fastest);
    std::printf("  aim p99.9 <= %.0f us: %s\n", jobAimUs, all <= jobAimUs ? "PASS" : "MISS");
}

void timeRender(unsigned channels, std::uint64_t interrupts) {
    HeadlessMachine machine{HeadlessOptions{}};
    TrackerSongPlayer player(machine, machine.ports());
    player.start(0x220, busySong(channels));
    machine.deliverInterrupts(100);
    const std::uint64_t framesBefore = machine.card().framesRendered();
    const auto start = std::chrono::steady_clock::now();
    machine.deliverInterrupts(interrupts);
    const double spent = seconds(std::chrono::steady_clock::now() - start);
    const std::uint64_t frames = machine.card().framesRendered() - framesBefore;
    const unsigned voices = std::max(14u, channels);
    std::printf("Render at %2u channels (%u voices, %.0f Hz): %.2f ns a voice-frame (%.2f ns a channel-frame), %.0fx "
                "real time\n",
                channels, voices, machine.card().frameRate(), spent * 1e9 / double(frames * voices),
                spent * 1e9 / double(frames * channels), double(interrupts) / 1000.15 / spent);
    player.stop();
}

} // namespace
} // namespace quandor::tracker

int main() {
    quandor::tracker::timeJobs(32, 20'000, 5);
    quandor::tracker::timeJobs(32, 20'000, 5, quandor::tracker::busyS3mSong, "S3M");
    quandor::tracker::timeRender(32, 30'000);
    quandor::tracker::timeRender(8, 30'000);
    return 0;
}
