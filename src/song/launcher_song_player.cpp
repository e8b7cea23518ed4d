#include "song/launcher_song_player.h"

#include "song/song_time.h"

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

SongView LauncherSongPlayer::view() const {
    const PlayerState& s = state();
    SongView view;
    view.position = position();
    view.songLength = s.songLength;
    view.speed = s.speed;
    view.ticksPerSecond = ticksPerSecond(s.tickStep);
    view.channelCount = static_cast<unsigned>(channelsInUse(s));
    for (std::size_t c = 0; c < channelsInUse(s); ++c) {
        const Channel& channel = s.channels[c];
        view.channels[c] = {channel.instrument, channel.period, channel.volumeShown, (s.channelMask >> c & 1u) == 0};
    }
    return view;
}

} // namespace quandor::song
