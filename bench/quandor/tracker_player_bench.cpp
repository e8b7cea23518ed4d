// quandor-tracker-bench: the tracker player's cost on the headless machine.
// The interrupt's job at 32 channels (one deliverInterrupts(1) call: the
// handler's job, then the card's rendering up to that moment; the fastest
// of several passes for each interrupt, as quandor-bench times the
// launcher's), and the render cost per voice-frame at 32 and at 8 channels;
// the interrupt's job for an S3M song at 32 channels too; the same for a
// busy 32-channel XM with envelopes on every note, whose interrupt job aims
// at a p99.9 of no more than 30 us; and the card's mix alone (each song's
// card traffic played back into a bare card), where the MOD's song as an XM
// aims at no more than the MOD's cost per voice-frame.
#include "machine/headless_machine.h"
#include "machine/settings.h"
#include "tracker_player/periods.h"
#include "tracker_player/tracker_song_player.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace quandor::tracker {
namespace {

constexpr double jobAimUs = 20;
constexpr double xmJobAimUs = 30;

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

Envelope envelope(std::vector<EnvelopePoint> points, bool sustain, bool loop) {
    Envelope e;
    e.on = true;
    e.sustain = sustain;
    e.loop = loop;
    e.points = std::move(points);
    e.sustainPoint = 1;
    e.loopStart = 1;
    e.loopEnd = 2;
    return e;
}

// A busy XM: every instrument with volume and panning envelopes (sustain
// and loop), fadeout and auto-vibrato, over 8- and 16-bit samples with
// forward and ping-pong loops (wide), or 8-bit ones with forward loops
// only, two samples an instrument by the key map;
// every channel starts a note every other row with a volume-column effect,
// keys off between, and runs an effect on the other ticks.
Module busyXm(unsigned channels, bool wide = true) {
    Module m;
    m.form = ModuleForm::xm;
    m.channels = channels;
    m.linearFrequencies = true;
    m.channelPan.fill(128);
    for (unsigned i = 0; i < 8; ++i) {
        Instrument instrument;
        for (unsigned k = 0; k < 2; ++k) {
            Sample s;
            s.sixteenBit = wide && (i + k) % 2 == 0;
            s.length = s.storedLength = 8000 + 1000 * i;
            const unsigned width = s.sixteenBit ? 2 : 1;
            s.data.resize(std::size_t{s.length} * width);
            for (std::size_t b = 0; b < s.data.size(); ++b) s.data[b] = static_cast<std::uint8_t>((b * (3 + i)) & 0xFF);
            s.loop = k == 0 || !wide ? LoopKind::forward : LoopKind::pingPong;
            s.loopStart = 1000;
            s.loopLength = s.length - 1000;
            s.pan = 128;
            instrument.samples.push_back(s);
        }
        for (unsigned n = 54; n < 96; ++n) instrument.sampleForNote[n] = 1;
        instrument.volumeEnvelope = envelope({{0, 64}, {8, 40}, {24, 56}, {40, 0}}, true, true);
        instrument.panEnvelope = envelope({{0, 32}, {10, 0}, {30, 64}, {50, 32}}, true, true);
        instrument.fadeout = 512;
        instrument.vibrato = {0, 20, 6, 12};
        m.instruments.push_back(instrument);
    }
    const std::uint8_t effects[][2] = {{0x4, 0x68}, {0xA, 0x02}, {0x0, 0x47}, {0x7, 0x44},
                                       {0x3, 0x08}, {0xE, 0x93}, {0x1, 0x01}, {27, 0x23}};
    const std::uint8_t volumes[] = {0x40, 0x65, 0x74, 0xB4, 0xC8, 0xD2, 0xE3, 0x00};
    for (unsigned p = 0; p < 4; ++p) {
        Pattern pattern;
        pattern.cells.resize(64 * channels);
        for (unsigned row = 0; row < 64; ++row)
            for (unsigned c = 0; c < channels; ++c) {
                Cell& cell = pattern.cells[row * channels + c];
                const unsigned kind = (c + row + p) % 8;
                cell.volume = volumes[kind];
                if (row % 2 == 0) {
                    // The MOD's range: C-3 .. B-5, ProTracker's C-1 .. B-3.
                    cell.note = static_cast<std::uint8_t>(37 + (c * 5 + row) % 36);
                    cell.instrument = static_cast<std::uint8_t>(1 + (c + p) % 8);
                } else if (row % 8 == 7) {
                    cell.note = keyOff;
                }
                cell.effect = effects[kind][0];
                cell.param = effects[kind][1];
            }
        m.patterns.push_back(pattern);
        m.orders.push_back(static_cast<std::uint8_t>(p));
    }
    return m;
}

// The MOD's busy song as an XM (its notes C-3 .. B-5 sound as ProTracker's
// C-1 .. B-3, its effects mean the same), each instrument given the busy
// XM's envelopes and fadeout, and its auto-vibrato if asked: what the XM
// player costs over the MOD player for one song.
// The MOD's song as an XM plays it: its notes and effects, Amiga periods,
// the pans centred, no volume column.
Module plainXm(Module m) {
    m.form = ModuleForm::xm;
    m.linearFrequencies = false;
    m.channelPan.fill(128);
    for (Pattern& pattern : m.patterns)
        for (Cell& cell : pattern.cells) cell.volume = 0;
    return m;
}

// The same, each instrument given the busy XM's envelopes and fadeout.
Module modAsXm(Module plain, bool autoVibrato) {
    Module m = plainXm(std::move(plain));
    const Module busy = busyXm(1);
    for (std::size_t i = 0; i < m.instruments.size(); ++i) {
        Instrument& instrument = m.instruments[i];
        const Instrument& model = busy.instruments[i % busy.instruments.size()];
        instrument.volumeEnvelope = model.volumeEnvelope;
        instrument.panEnvelope = model.panEnvelope;
        instrument.fadeout = model.fadeout;
        if (autoVibrato) instrument.vibrato = model.vibrato;
    }
    return m;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void timeJobs(const char* form, const Module& song, double aimUs, std::uint64_t interrupts, int passes) {
    std::vector<double> fastest(interrupts, 1e9);
    std::vector<bool> ticked(interrupts, false);
    for (int pass = 0; pass < passes; ++pass) {
        HeadlessMachine machine{HeadlessOptions{}};
        TrackerSongPlayer player(machine, machine.ports());
        player.start(0x220, song);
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
    std::printf("Interrupt jobs, %s at %u channels (%llu interrupts, fastest of %d passes)\n", form, song.channels,
                static_cast<unsigned long long>(interrupts), passes);
    report("player ticks", ticks);
    report("voice passes and rest", others);
    const double all = report("every interrupt", fastest);
    std::printf("  aim p99.9 <= %.0f us: %s\n", aimUs, all <= aimUs ? "PASS" : "MISS");
}

// A song rendering on a machine of its own, timed in chunks.
struct RenderRun {
    explicit RenderRun(const char* what_, Module song_)
        : what(what_), song(std::move(song_)), player(machine, machine.ports()) {
        player.start(0x220, song);
        machine.deliverInterrupts(100);
    }
    ~RenderRun() { player.stop(); }
    RenderRun(const RenderRun&) = delete;
    RenderRun& operator=(const RenderRun&) = delete;

    // One chunk's cost in ns a voice-frame.
    double chunk(std::uint64_t interrupts) {
        const std::uint64_t framesBefore = machine.card().framesRendered();
        const auto start = std::chrono::steady_clock::now();
        machine.deliverInterrupts(interrupts);
        const double spent = seconds(std::chrono::steady_clock::now() - start);
        const std::uint64_t frames = machine.card().framesRendered() - framesBefore;
        return spent * 1e9 / double(frames * voices());
    }
    unsigned voices() const { return std::max(14u, song.channels); }

    const char* what;
    Module song;
    HeadlessMachine machine{HeadlessOptions{}};
    TrackerSongPlayer player;
    std::vector<double> costs;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A song's card traffic: every access its player made, at its moment.
struct CardAccess {
    std::uint64_t moment;
    std::uint16_t offset;
    std::uint16_t value;
    enum Kind : std::uint8_t { write8, write16, read8, read16 } kind;
};

// Passes the player's accesses on to the machine's ports and keeps them.
class RecordingPorts final : public CardPortIo {
public:
    RecordingPorts(HeadlessMachine& machine, std::uint16_t base) : machine_(machine), base_(base) {}
    void cardWrite8(std::uint16_t port, std::uint8_t value) override {
        keep(port, value, CardAccess::write8);
        machine_.ports().cardWrite8(port, value);
    }
    void cardWrite16(std::uint16_t port, std::uint16_t value) override {
        keep(port, value, CardAccess::write16);
        machine_.ports().cardWrite16(port, value);
    }
    std::uint8_t cardRead8(std::uint16_t port) override {
        keep(port, 0, CardAccess::read8);
        return machine_.ports().cardRead8(port);
    }
    std::uint16_t cardRead16(std::uint16_t port) override {
        keep(port, 0, CardAccess::read16);
        return machine_.ports().cardRead16(port);
    }
    std::vector<CardAccess> accesses;

private:
    void keep(std::uint16_t port, std::uint16_t value, CardAccess::Kind kind) {
        accesses.push_back({machine_.now(), static_cast<std::uint16_t>(port - base_), value, kind});
    }
    HeadlessMachine& machine_;
    std::uint16_t base_;
};

// The card alone playing a song's traffic back: the accesses untimed, the
// rendering up to each new moment timed, so that its cost is the card's
// mix and nothing of the player's.
struct CardReplay {
    CardReplay(const char* what_, const Module& song, std::uint64_t interrupts)
        : what(what_), voices(std::max(14u, song.channels)), channels(song.channels) {
        HeadlessMachine machine{HeadlessOptions{}};
        RecordingPorts recording(machine, 0x220);
        TrackerSongPlayer player(machine, recording);
        player.start(0x220, song);
        machine.stepInterrupts(interrupts);
        player.stop();
        accesses = std::move(recording.accesses);
        // The set-up (the samples' upload) before the song's first tick.
        while (next < accesses.size() && accesses[next].moment == accesses.front().moment) apply(accesses[next++]);
    }

    bool done() const { return next >= accesses.size(); }

    // The next accesses up to count of them, their rendering's cost in ns a voice-frame.
    double chunk(std::size_t count) {
        double spent = 0;
        const std::uint64_t framesBefore = card.framesRendered();
        for (const std::size_t end = std::min(accesses.size(), next + count); next < end; ++next) {
            const CardAccess& access = accesses[next];
            if (access.moment != moment) {
                const auto start = std::chrono::steady_clock::now();
                card.advanceTo(access.moment);
                spent += seconds(std::chrono::steady_clock::now() - start);
                moment = access.moment;
            }
            apply(access);
        }
        card.takeFrames(taken);
        return spent * 1e9 / double((card.framesRendered() - framesBefore) * voices);
    }

    void apply(const CardAccess& a) {
        switch (a.kind) {
        case CardAccess::write8: card.write8(a.moment, a.offset, static_cast<std::uint8_t>(a.value)); break;
        case CardAccess::write16: card.write16(a.moment, a.offset, a.value); break;
        case CardAccess::read8: card.read8(a.moment, a.offset); break;
        case CardAccess::read16: card.read16(a.moment, a.offset); break;
        }
    }

    const char* what;
    unsigned voices, channels;
    GusCard card{HeadlessOptions{}.cardMode, HeadlessOptions{}.cardOutput, simdPathSetting()};
    std::vector<CardAccess> accesses;
    std::size_t next = 0;
    std::uint64_t moment = 0;
    RenderedFrames taken;
    std::vector<double> costs;
};

// The card's own cost for each song, as timeRenders gives the whole's; the
// median ratios to the first song's.
std::vector<double> timeCardReplays(std::vector<std::unique_ptr<CardReplay>>& replays, std::size_t chunk) {
    std::vector<std::vector<double>> ratios(replays.size());
    while (std::none_of(replays.begin(), replays.end(), [](const auto& r) { return r->done(); })) {
        // Each song's chunk covers the same stretch of song: as many accesses as the first one's lead to its moment.
        for (auto& replay : replays) {
            const std::uint64_t until =
                replays[0]->accesses[std::min(replays[0]->accesses.size() - 1, replays[0]->next + chunk)].moment;
            std::size_t count = 0;
            while (replay->next + count < replay->accesses.size() &&
                   replay->accesses[replay->next + count].moment <= until)
                ++count;
            replay->costs.push_back(replay->chunk(count));
        }
        for (std::size_t i = 0; i < replays.size(); ++i)
            ratios[i].push_back(replays[i]->costs.back() / replays[0]->costs.back());
    }
    std::vector<double> medianRatios;
    for (std::size_t i = 0; i < replays.size(); ++i) {
        const CardReplay& replay = *replays[i];
        medianRatios.push_back(median(ratios[i]));
        std::printf("The card's mix alone, %s at %2u channels: %.2f ns a voice-frame; %.2fx the first song's\n",
                    replay.what, replay.channels, median(replay.costs), medianRatios.back());
    }
    return medianRatios;
}

// The songs' render costs, in chunks taken in turn (each song's chunk next
// to the others' in time, so that the machine's changing speed falls on all
// alike): each one's median cost a voice-frame, and the median of each
// round's cost against the first song's, which it returns.
std::vector<double> timeRenders(std::vector<std::unique_ptr<RenderRun>>& runs, int rounds, std::uint64_t interrupts) {
    std::vector<std::vector<double>> ratios(runs.size());
    for (int round = 0; round < rounds; ++round) {
        for (auto& run : runs) run->costs.push_back(run->chunk(interrupts));
        for (std::size_t i = 0; i < runs.size(); ++i)
            ratios[i].push_back(runs[i]->costs.back() / runs[0]->costs.back());
    }
    std::vector<double> medianRatios;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        RenderRun& run = *runs[i];
        const double cost = median(run.costs);
        medianRatios.push_back(median(ratios[i]));
        std::printf("Render, %s at %2u channels (%u voices, %.0f Hz): %.2f ns a voice-frame (%.2f ns a channel-frame); "
                    "%.2fx the first song's\n",
                    run.what, run.song.channels, run.voices(), run.machine.card().frameRate(), cost,
                    cost * run.voices() / run.song.channels, medianRatios.back());
    }
    return medianRatios;
}

} // namespace
} // namespace quandor::tracker

// With "jobs" or "render" only that half runs (to profile one of them).
int main(int argc, char** argv) {
    using namespace quandor::tracker;
    const std::string_view only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "jobs") {
        timeJobs("MOD", busySong(32), jobAimUs, 20'000, 5);
        timeJobs("S3M", busyS3mSong(32), jobAimUs, 20'000, 5);
        timeJobs("XM", busyXm(32), xmJobAimUs, 20'000, 5);
    }
    if (only == "jobs") return 0;
    // Chunks of 3 s of song in turn, 30 of each. The card renders every
    // voice whose pitch and volume hold over a block (8- or 16-bit, forward
    // or backward) with its fastest path, all such voices together, and
    // other runs between events (a loop turn, a ramp update) with a kernel
    // each: the XMs' envelopes, a volume ramp on most voices every tick,
    // cost the card that much.
    std::vector<std::unique_ptr<RenderRun>> runs;
    runs.push_back(std::make_unique<RenderRun>("MOD", busySong(32)));
    runs.push_back(std::make_unique<RenderRun>("the MOD's song as an XM", plainXm(busySong(32))));
    runs.push_back(std::make_unique<RenderRun>("the MOD as an XM", modAsXm(busySong(32), false)));
    runs.push_back(std::make_unique<RenderRun>("the same, auto-vibrato", modAsXm(busySong(32), true)));
    runs.push_back(std::make_unique<RenderRun>("XM", busyXm(32)));
    const std::vector<double> whole = timeRenders(runs, 30, 3'000);
    std::vector<std::unique_ptr<RenderRun>> eight;
    eight.push_back(std::make_unique<RenderRun>("MOD", busySong(8)));
    timeRenders(eight, 10, 3'000);
    std::vector<std::unique_ptr<CardReplay>> replays;
    replays.push_back(std::make_unique<CardReplay>("MOD", busySong(32), 60'000));
    replays.push_back(std::make_unique<CardReplay>("the MOD's song as an XM", plainXm(busySong(32)), 60'000));
    replays.push_back(std::make_unique<CardReplay>("the MOD as an XM", modAsXm(busySong(32), false), 60'000));
    replays.push_back(std::make_unique<CardReplay>("the same, auto-vibrato", modAsXm(busySong(32), true), 60'000));
    replays.push_back(std::make_unique<CardReplay>("XM", busyXm(32), 60'000));
    const std::vector<double> mix = timeCardReplays(replays, 2'000);
    // The aim is the card's: a song rendered from an XM costs it no more a
    // voice-frame than the same song from a MOD, its envelopes' volume
    // moves and auto-vibrato counted. With the player's work counted too,
    // the same notes cost what they cost as a MOD, and the envelopes add
    // the player's ticks and port accesses for them. The busy XM is
    // another, busier song, with twice the data a frame in its 16-bit samples.
    std::printf("A voice-frame at 32 channels against the MOD's: the card's mix of the MOD's song as an XM %.2fx, "
                "with envelopes %.2fx (and auto-vibrato %.2fx), of the busy XM %.2fx; with the player's work, "
                "%.2fx, %.2fx (%.2fx), %.2fx\n",
                mix[1], mix[2], mix[3], mix[4], whole[1], whole[2], whole[3], whole[4]);
    std::printf("  aim the card's mix of the MOD as an XM <= the MOD's: %s\n",
                std::max({mix[1], mix[2], mix[3]}) <= 1.0 ? "PASS" : "MISS");
    return 0;
}
