// render: the song through the emulated card into a WAV or FLAC file, as
// fast as the machine goes. The file starts with the card's output at the
// moment the player's handler is hooked; interrupt k falls k * 1193 timer
// clocks after it.
//
// One pass (the default) ends where the song would repeat itself: before
// each interrupt the player's state tells whether that interrupt's player
// tick reads a row (the accumulator carries and tickCountdown is 1). After
// such an interrupt the row's (orderShown, rowShown) is known; when that
// pair was read before, rendering stops there. The repeated row has been
// read but not heard: its voices are only touched by the voice passes 4 and
// 5 interrupts later, so the file ends with the last frame before them.
#include "audio/file_sink.h"
#include "commands.h"
#include "session.h"

#include <fmt/core.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace quandor::tool {

namespace {

constexpr std::uint64_t timerDivisor = 1193;
constexpr double maxSeconds = 20 * 60;

std::uint64_t interruptsFor(double seconds) {
    return static_cast<std::uint64_t>(std::ceil(seconds * static_cast<double>(pitClockHz) / timerDivisor));
}

class Progress {
public:
    explicit Progress(bool shown) : shown_(shown) {}
    void show(double fraction, double seconds) {
        if (!shown_) return;
        constexpr int width = 30;
        int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * width);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '-');
        auto whole = static_cast<int>(seconds);
        fmt::print(stderr, "\r[{}] {:3.0f}%  {}:{:02d}", bar, 100 * std::clamp(fraction, 0.0, 1.0), whole / 60,
                   whole % 60);
        std::fflush(stderr);
    }
    void done() {
        if (shown_) fmt::print(stderr, "\r\033[K");
    }

private:
    bool shown_;
};

// The rows read so far, by (orderShown, rowShown).
class RowsRead {
public:
    // True when the row was read before; marks it otherwise.
    bool readAgain(std::uint16_t order, std::uint16_t row) {
        auto& rows = seen_[order & 0xFF];
        std::size_t bit = row & 63u;
        if (rows.test(bit)) return true;
        rows.set(bit);
        return false;
    }

private:
    std::array<std::bitset<64>, 256> seen_{};
};

} // namespace

int runRender(const RenderOptions& options) {
    auto type = soundFileTypeOf(options.output);
    if (!type)
        return report(exitUsage, options.output + ": cannot tell the file type from its ending (.wav or .flac)");
    ModuleFile file;
    std::string error;
    HeadlessOptions machine;
    if (!prepareSong(options.file, true, file, machine, error)) return report(exitUsage, error);

    FileSinkOptions output;
    output.path = options.output;
    output.type = *type;
    output.overwrite = options.force;
    output.outputRate = options.rate;
    if (!options.force && ::access(options.output.c_str(), F_OK) == 0)
        return report(exitUsage, options.output + ": already exists (--force overwrites it)");
    auto sink = FileSink::create(output, error);
    if (!sink) return report(exitFailure, error);

    machine.cardMode = options.card;
    machine.sink = sink.get();
    Session session(file, machine);
    if (!session.start(0x220, error)) {
        sink.reset();
        std::remove(options.output.c_str());
        return report(exitUsage, error);
    }

    const bool onePass = options.seconds <= 0;
    const double seconds = onePass ? maxSeconds : options.seconds;
    std::uint64_t limit = interruptsFor(seconds);
    if (!onePass) {
        // The file's length is exact; a few interrupts more give the
        // converter enough frames to reach it.
        double rate = options.rate ? options.rate : std::round(session.machine().card().frameRate());
        sink->setMaxFrames(static_cast<std::uint64_t>(std::llround(seconds * rate)));
        limit += 4;
    }

    Progress progress(::isatty(STDERR_FILENO) == 1);
    RowsRead rows;
    const PlayerState& state = session.state();
    for (std::uint64_t k = 0; k < limit && !sink->full(); ++k) {
        bool readsRow = onePass && nextInterruptReadsRow(session.state());
        session.machine().deliverInterrupts(1);
        if (readsRow && rows.readAgain(state.orderShown, state.rowShown)) break;
        if (k % 2000 == 0) {
            double position = state.orderShown ? (state.orderShown - 1) + state.rowShown / 64.0 : 0;
            double songFraction = state.songLength ? position / state.songLength : 0;
            double time = static_cast<double>(k) * timerDivisor / static_cast<double>(pitClockHz);
            progress.show(onePass ? songFraction : time / seconds, time);
        }
    }
    session.stop();
    progress.done();
    if (!sink->close()) return report(exitFailure, sink->error());
    return exitOk;
}

} // namespace quandor::tool
