// The launcher's player behind the song player interface: a song started
// and stopped as the launcher does it (startSongOnCard ... stopSong), on the
// program's own System.
#pragma once

#include "launcher/system.h"
#include "song/song_player.h"

namespace quandor::song {

class LauncherSongPlayer : public SongPlayer {
public:
    explicit LauncherSongPlayer(System& system) : system_(system) {}

    PlayerKind kind() const override { return PlayerKind::launcher; }
    Started start(std::uint16_t port, const char* fileName) override;
    void stop() override;
    void interrupt() override;
    bool nextInterruptReadsRow() const override;
    std::uint64_t interruptsBeforeNextRow() const override;
    SongPosition position() const override;
    SongPace pace() const override;
    unsigned songLength() const override;
    void seekToOrder(std::uint16_t order, SongPace pace) override;
    SongView view() const override;
    void setMuted(unsigned channel, bool muted) override;

    PlayerState& state() { return system_.player.state; }
    const PlayerState& state() const { return system_.player.state; }

private:
    System& system_;
};

} // namespace quandor::song
