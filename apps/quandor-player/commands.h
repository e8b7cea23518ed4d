// The tool's four commands; each returns the process's exit code.
#pragma once

#include "gus/gus_card.h"
#include "song/song_player.h"
#include "song/song_time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quandor::tool {

inline constexpr int exitOk = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2; // also: a module that cannot be loaded

// One line on standard error: "quandor-player: message", made printable
// (the message may hold file names and names from the file).
int report(int code, const std::string& message);

// The ranges of the numeric options, checked before anything runs.
inline constexpr double longestSeconds = song::longestPassSeconds; // --seconds: above 0, at most 20 minutes
inline constexpr unsigned mostLoops = 100;                         // --loops: 1 to 100
inline constexpr double longestFade = 60;                          // --fade: above 0, at most 60 seconds
inline constexpr std::uint64_t mostInterrupts = 1'200'000;         // --interrupts: 1 to 1,200,000 (20 minutes)
inline constexpr double latestStart = song::longestPassSeconds;    // --start: from 0, below 20 minutes

// The player the tools take when --player is not given.
inline constexpr song::PlayerKind defaultPlayer = song::PlayerKind::tracker;
// --stereo when not given: the launcher's player as the card pans it (its
// renders as they always were), the tracker's at half its separation, the
// hard left and right of four-channel songs being tiring on headphones.
inline constexpr int stereoAsTheCardPans = 100;
inline int defaultStereo(song::PlayerKind kind) { return kind == song::PlayerKind::tracker ? 50 : stereoAsTheCardPans; }

struct InfoOptions {
    std::string file;
    bool json = false;
    song::PlayerKind player = defaultPlayer;
};

struct TraceOptions {
    std::string file;
    std::uint64_t interrupts = 3000;
    std::uint16_t port = defaultCardBase;
    bool rows = false; // a line per tick and channel instead of the port accesses
    song::PlayerKind player = defaultPlayer;
};

struct RenderOptions {
    std::string file;
    std::string output; // "-": WAV on standard output
    double seconds = 0; // 0: --loops passes through the song
    unsigned loops = 1;
    double fadeSeconds = 0; // 0: no fade-out
    std::uint32_t rate = 0; // 0: the card's own
    CardMode card = CardMode::authentic;
    CardOutput stage = CardOutput::line;
    bool force = false;
    double startSeconds = 0; // the file begins this far into the song
    int stereo = stereoAsTheCardPans;
    song::PlayerKind player = defaultPlayer;
};

struct PlayOptions {
    std::vector<std::string> files; // modules, folders, "-" for standard input
    bool loop = false;
    std::uint16_t port = defaultCardBase;
    CardMode card = CardMode::authentic;
    CardOutput stage = CardOutput::line;
    int stereo = stereoAsTheCardPans;
    song::PlayerKind player = defaultPlayer;
    std::string record; // a .mkv or .mp4 file: what play shows and plays, recorded
};

int runInfo(const InfoOptions& options);
int runTrace(const TraceOptions& options);
int runRender(const RenderOptions& options);
int runPlay(const PlayOptions& options);

} // namespace quandor::tool
