// One song on the headless machine, started and stopped as the launcher does
// it: startSongOnCard at the chosen port, ... stopSong. The host side of the
// song library: the run its rules follow (song/song_run.h).
#pragma once

#include "launcher/system.h"
#include "machine/headless_machine.h"
#include "song/launcher_song_player.h"
#include "song/module_file.h"
#include "song/song_map.h"
#include "song/song_run.h"
#include "song/song_texts.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandor::tracker {
class TrackerSongPlayer;
} // namespace quandor::tracker

namespace quandor::tool {

// "220", "0x220": the card ports 210 to 270; nullopt for anything else.
std::optional<std::uint16_t> parseCardPort(const std::string& text);
// --player's names: "tracker", "launcher".
std::optional<song::PlayerKind> parsePlayerKind(const std::string& text);
const char* playerName(song::PlayerKind kind);

// Whether the player takes the file as a module: the launcher's, one of its
// five signatures or a plausible 15-instrument module (song/module_file.h);
// the tracker player's, what the tracker module's reader reads. False with
// the reason.
bool playerTakes(song::PlayerKind kind, const song::ModuleFile& file, std::string& reason);

// Whether a command takes only what the player takes as a module (info,
// render), or any bytes as the launcher would load them (trace).
enum class FileCheck { looksLikeModule, anyBytes };
// The checks before a command touches the machine: the file can be read,
// passes the check for the player, and QUANDOR_MEMORY_KB is sound. False
// with the message for a usage error.
bool prepareSong(const std::string& path, FileCheck check, song::PlayerKind kind, song::ModuleFile& file,
                 HeadlessOptions& machine, std::string& error);
// Why the loader gave up, for a message.
std::string loadFailureText(std::uint16_t loadError);

// The player is the one of the kind asked for; the launcher's plays on the
// program's own System, which the session keeps whichever plays (info loads
// the module through its loader).
class Session : public song::SongRun {
public:
    Session(const song::ModuleFile& file, HeadlessOptions options, song::PlayerKind kind);

    HeadlessMachine& machine() { return machine_; }
    System& system() { return system_; }
    // The launcher's player's state (its System's, whichever player plays).
    const PlayerState& state() const { return system_.player.state; }
    song::SongPlayer& player() { return *player_; }
    const song::SongPlayer& player() const override { return *player_; }
    // One interrupt through stepInterrupts: its frames wait for the next
    // port access or deliverInterrupts.
    bool stepInterrupt() override;

    // startSongOnCard with the card at port. False when the song could not
    // be loaded (the launcher's run would end there); error then names the
    // file and the cause.
    bool start(std::uint16_t port, std::string& error);
    void stop();
    // What the started song's player had to say of it, one line each, the
    // file named: the tracker player's mends and the samples left out of
    // card memory; the launcher's, how much of the file is missing.
    std::vector<std::string> notices() const;
    // The reader's remarks on the file (the tracker player's), for info.
    std::vector<std::string> remarks() const;
    // The title and the names of the samples (of an S3M's or XM's
    // instruments) as the started song's player reads them: a MOD's from its
    // header's bytes.
    song::SongTexts texts() const;

private:
    // The player when it is the tracker player, else null.
    const tracker::TrackerSongPlayer* asTrackerPlayer() const;

    song::ModuleFile file_;
    HeadlessMachine machine_;
    System system_;
    std::unique_ptr<song::SongPlayer> player_;
};

// The song's map from its one pass, on a machine of its own with the card at
// port (no sound, no trace, as fast as a render); not made when the song does
// not load.
song::SongMap mapSong(const song::ModuleFile& file, HeadlessOptions machine, std::uint16_t port, song::PlayerKind kind);

} // namespace quandor::tool
