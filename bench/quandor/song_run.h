// One song playing on a headless machine, set up as the launcher does it
// (startSongOnCard at port 220). Time moves only when the caller delivers
// interrupts.
#pragma once

#include "audio/frame_sink.h"
#include "launcher/system.h"
#include "machine/headless_machine.h"
#include "song/launcher_song_player.h"
#include "song/song_run.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quandor::bench {

// A folder of its own under the system's temporary folder, removed with it.
class SongFolder {
public:
    SongFolder();
    ~SongFolder();
    SongFolder(const SongFolder&) = delete;
    SongFolder& operator=(const SongFolder&) = delete;

    // Writes the file; false when it cannot.
    bool write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class SongRun : public song::SongRun {
public:
    SongRun(const SongFolder& folder, const char* fileName, FrameSink* sink);
    ~SongRun();
    SongRun(const SongRun&) = delete;
    SongRun& operator=(const SongRun&) = delete;

    // The song loaded and its handler hooked.
    bool playing() const;
    HeadlessMachine& machine() { return machine_; }
    const PlayerState& state() const { return system_.player.state; }
    const song::SongPlayer& player() const override { return player_; }
    // One interrupt through deliverInterrupts.
    bool stepInterrupt() override;

private:
    HeadlessMachine machine_;
    System system_;
    song::LauncherSongPlayer player_{system_};
};

} // namespace quandor::bench
