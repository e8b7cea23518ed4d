#include "song/launcher_song_player.h"

#include "module/loader.h"
#include "module_format/module_format.h"
#include "player/tables.h"
#include "song/song_time.h"

#include <algorithm>

namespace quandor::song {

SongPlayer::Started LauncherSongPlayer::start(std::uint16_t port, const char* fileName) {
    const LoadResult result = startSongOnCard(system_, port, fileName);
    return {result.playing, result.loadError};
}

void LauncherSongPlayer::stop() { stopSong(system_.launcher); }

void LauncherSongPlayer::interrupt() { timerInterrupt(system_.player); }

bool LauncherSongPlayer::nextInterruptReadsRow() const { return quandor::nextInterruptReadsRow(state()); }

std::uint64_t LauncherSongPlayer::interruptsBeforeNextRow() const { return quandor::interruptsBeforeNextRow(state()); }

SongPosition LauncherSongPlayer::position() const { return {state().orderShown, state().rowShown}; }

SongPace LauncherSongPlayer::pace() const { return {state().speed, state().tickStep}; }

unsigned LauncherSongPlayer::songLength() const { return state().songLength; }

void LauncherSongPlayer::seekToOrder(std::uint16_t order, SongPace pace) {
    quandor::seekToOrder(state(), order, pace.speed, pace.tickStep);
}

namespace {
// The tracker module's note for a channel, its octaves 1 to 3 being notes 37
// to 72: the note its last note took its period from (in the channel's
// finetune row), else the nearest of the finetune-0 row to its period.
std::uint8_t noteOf(const Channel& channel) {
    if (channel.period == 0) return 0;
    const auto& row = periodRow(channel);
    for (std::size_t i = 0; i < row.size(); ++i)
        if (row[i] == channel.portaTarget) return static_cast<std::uint8_t>(37 + i);
    return static_cast<std::uint8_t>(37 + noteOfPeriod(channel.period));
}
} // namespace

SongView LauncherSongPlayer::view() const {
    const PlayerState& s = state();
    SongView view;
    view.position = position();
    view.songLength = s.songLength;
    view.speed = s.speed;
    // The countdown restarts at speed on the row's tick and falls by one a
    // tick after it (a speed command on the row sets both alike).
    view.tick = s.tickCountdown <= s.speed ? static_cast<std::uint16_t>(s.speed - s.tickCountdown) : 0;
    view.ticksPlayed = s.ticksPlayed;
    view.ticksPerSecond = ticksPerSecond(s.tickStep);
    // The tempo the rate stands for: a row of 6 ticks, 4 rows a beat, so
    // 2.5 times the tick rate.
    view.beatsPerMinute = view.ticksPerSecond * 2.5;
    view.channelCount = static_cast<unsigned>(channelsInUse(s));
    // The loader's pans for the song's channel count (4, 6 or 8), as it set
    // them on the voices.
    const std::size_t panRow = std::min<std::size_t>(s.channelCount < 4 ? 0 : s.channelCount / 2 - 2, 2);
    for (std::size_t c = 0; c < channelsInUse(s); ++c) {
        const Channel& channel = s.channels[c];
        SongView::Channel& shown = view.channels[c];
        shown.instrument = channel.instrument;
        shown.period = channel.period;
        shown.volume = channel.volumeShown;
        shown.muted = (s.channelMask >> c & 1u) == 0;
        shown.pan = panTable[panRow][c];
        shown.note = noteOf(channel);
        shown.command = channel.effectCommand;
        shown.param = channel.effectParam;
    }
    const unsigned order = s.orderShown;
    if (order < 1 || order > s.orderTable.size()) return view;
    view.pattern = s.orderTable[order - 1];
    // The pattern's cells, read from the song's store only where it holds them.
    const std::uint32_t end = patternRowOffset(view.pattern + 1u, 0, s.channelCount);
    if (!s.patternStore.bytes || view.channelCount == 0 || end > s.patternStoreSize) return view;
    view.cells.reserve(std::size_t{rowsPerPattern} * view.channelCount);
    for (std::uint32_t row = 0; row < rowsPerPattern; ++row)
        for (unsigned c = 0; c < view.channelCount; ++c) {
            const std::uint32_t at = patternRowOffset(view.pattern, row, s.channelCount) + c * cellSize;
            const DecodedCell cell = decodeCell(s.patternStore.bytes + at);
            view.cells.push_back({cell.period, cell.instrument, cell.command, cell.param});
        }
    return view;
}

void LauncherSongPlayer::setMuted(unsigned channel, bool muted) {
    if (channel >= state().channelCount || channel >= 16) return;
    const auto bit = static_cast<std::uint16_t>(1u << channel);
    state().channelMask = static_cast<std::uint16_t>(muted ? state().channelMask & ~bit : state().channelMask | bit);
}

} // namespace quandor::song
