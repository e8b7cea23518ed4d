// trace: every card port access and timer event of the card reset, the load,
// startPlayback, N interrupts and stopPlayback, on standard output. With
// --rows, instead, what the player made of each row: a line per tick and
// channel, read from the player's view after each interrupt that played a
// tick.
#include "commands.h"
#include "live_display.h"
#include "session.h"

#include <fmt/core.h>

#include <cstdio>
#include <utility>

namespace quandor::tool {

namespace {

// order row tick channel note period instrument volume pan effect param
void writeRows(const song::SongView& view) {
    for (unsigned c = 0; c < view.channelCount && c < view.channels.size(); ++c) {
        const song::SongView::Channel& channel = view.channels[c];
        fmt::print("{} {} {} {} {} {} {} {} {} {:02x} {:02x}\n", view.position.order, view.position.row, view.tick,
                   c + 1, trackerNoteName(channel.note), channel.period, channel.instrument, channel.volume,
                   channel.pan, channel.command, channel.param);
    }
}

} // namespace

int runTrace(const TraceOptions& options) {
    song::ModuleFile file;
    std::string error;
    HeadlessOptions machine;
    // Any readable file is traced, as the launcher would take it.
    if (!prepareSong(options.file, FileCheck::anyBytes, options.player, file, machine, error))
        return report(exitUsage, error);
    machine.cardBase = options.port;
    machine.trace = options.rows ? nullptr : stdout;
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    Session session(file, machine, options.player);
    if (!session.start(options.port, error)) {
        std::fflush(stdout);
        return report(exitUsage, error);
    }
    if (options.rows) {
        // A tick's lines show the channels as the tick left them, its voice
        // passes done: as they are just before the next tick (or at the end).
        fmt::print("# order row tick channel note period instrument volume pan effect param\n");
        song::SongView last = session.player().view();
        const std::uint64_t before = last.ticksPlayed;
        for (std::uint64_t i = 0; i < options.interrupts; ++i) {
            session.machine().stepInterrupts(1);
            song::SongView view = session.player().view();
            if (view.ticksPlayed != last.ticksPlayed && last.ticksPlayed != before) writeRows(last);
            last = std::move(view);
        }
        if (last.ticksPlayed != before) writeRows(last);
        session.machine().deliverInterrupts(0);
    } else {
        session.machine().deliverInterrupts(options.interrupts);
    }
    session.stop();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return report(exitFailure, "standard output: write failed");
    return exitOk;
}

} // namespace quandor::tool
