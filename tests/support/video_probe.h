// A video file read back with FFmpeg's own tools: its length, its sound
// track decoded to 16-bit WAV, its pictures' moments and brightness, and
// whether it plays to the end.
#pragma once

#include "support/program_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace quandor::testing {

inline constexpr double pictureSeconds = 1.0 / 60;
// A video's length against its sound's: up to a picture longer (the last
// one runs to its end), and the millisecond Matroska's timestamps round to.
inline constexpr double lengthTolerance = pictureSeconds + 0.001;

inline ProgramRun runFfmpegTool(const std::vector<std::string>& argv) {
    ProgramOptions options;
    options.deadline = std::chrono::milliseconds(60'000);
    return runProgram(argv, options);
}

// In seconds; -1 when ffprobe cannot read the file.
inline double videoDuration(const std::string& path) {
    auto run = runFfmpegTool(
        {"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
    return run.exitCode == 0 ? std::strtod(run.out.c_str(), nullptr) : -1;
}

// The sound track into a 16-bit WAV file at wav; ffmpeg's complaint, or empty.
inline std::string extractSoundTrack(const std::string& path, const std::string& wav) {
    auto run =
        runFfmpegTool({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", path, "-map", "0:a", "-c:a", "pcm_s16le", wav});
    return run.exitCode == 0 ? "" : "exit " + std::to_string(run.exitCode) + ": " + run.err;
}

struct Picture {
    double seconds = 0;
    double brightness = 0; // mean luma, 16 to 235
};

inline std::vector<Picture> picturesOf(const std::string& path) {
    auto run = runFfmpegTool({"/usr/bin/ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie=" + path + ",signalstats",
                              "-show_entries", "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
    std::vector<Picture> pictures;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        Picture picture;
        if (std::sscanf(line.c_str(), "%lf,%lf", &picture.seconds, &picture.brightness) == 2)
            pictures.push_back(picture);
    }
    return pictures;
}

// Plays to the end without an error: empty, else what went wrong.
inline std::string decodeErrors(const std::string& path) {
    auto run = runFfmpegTool({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    return run.exitCode == 0 ? run.err : "exit " + std::to_string(run.exitCode) + ": " + run.err;
}

} // namespace quandor::testing
