// The whole system over a fake machine and a card-port recorder, with the
// ten parts and three songs in place; run() answers the prompts with the
// given scan codes and returns the exit code.
#pragma once

#include "launcher/system.h"
#include "module_writer/module_writer.h"
#include "probe_platform.h"
#include "support/fake_platform.h"
#include "support/recording_ports.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quandor {

inline const std::vector<std::string> partNames{"part1.", "part2.", "part3.", "part4.", "part5.",
                                                "part6.", "part7.", "part8.", "part9.", "part13."};
inline const std::vector<std::string> songNames{"part10.", "part11.", "part12."};

inline const char openingText[] = "QUANDOR  -  Fix for the GUS autodetection failure...\r\n"
                                  "\r\n"
                                  "Is there a GUS installed in your computer ? [Y/N]\r\n";
inline const char portPrompt[] = "Select your GUS Baseport : 1=210, 2=220, 3=230 etc ...\r\n";

// A short song that sounds: one looped sample, a note on each channel.
inline ModuleDescription smallSong(int channels = 4, int patterns = 1) {
    ModuleDescription song;
    song.signature = channels == 4 ? "M.K." : channels == 6 ? "6CHN" : "8CHN";
    song.channels = channels;
    song.songLength = static_cast<std::uint8_t>(patterns);
    for (int p = 0; p < patterns; ++p) {
        song.orders[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p);
        Pattern pattern = emptyPattern(channels);
        for (int c = 0; c < channels; ++c) pattern.rows[0][static_cast<std::size_t>(c)] = {1, 428, 0, 0};
        song.patterns.push_back(pattern);
    }
    SampleRecord sample;
    for (int i = 0; i < 64; ++i) sample.data.push_back(static_cast<std::int8_t>(i * 4 - 128));
    sample.loopStart = 0;
    sample.loopLength = 32;
    song.samples.push_back(sample);
    return song;
}

struct LauncherRig {
    explicit LauncherRig(std::uint32_t memoryParagraphs = 600 * 64) : fake(memoryParagraphs) {
        for (const auto& name : partNames) fake.files[name] = {0x4D, 0x5A};
        fake.files["part10."] = writeModule(smallSong(4));
        fake.files["part11."] = writeModule(smallSong(6));
        fake.files["part12."] = writeModule(smallSong(8));
    }

    int run(std::vector<std::uint8_t> keys) {
        fake.keys.assign(keys.begin(), keys.end());
        try {
            runLauncher(system->launcher);
        } catch (const ProgramExit& exit) {
            return exit.code;
        }
        return -1;
    }

    // The log without the inside of each load (from its open to its close):
    // what the script did, and the pattern store's release by stopSong.
    std::vector<std::string> scriptEvents() const {
        std::vector<std::string> events;
        bool inLoad = false;
        for (const auto& line : fake.log) {
            if (line.rfind("open ", 0) == 0) {
                events.push_back(line);
                inLoad = line.find(" failed") == std::string::npos;
            } else if (line == "close") {
                inLoad = false;
            } else if (!inLoad && line != "chain" && line.rfind("resize", 0) != 0) {
                events.push_back(line);
            }
        }
        return events;
    }

    std::vector<std::string> partsRun() const {
        std::vector<std::string> names;
        for (const auto& part : probe.parts) names.push_back(part.name);
        return names;
    }

    FakePlatform fake;
    ProbePlatform probe{fake};
    RecordingPorts ports;
    std::unique_ptr<System> system = std::make_unique<System>(probe, ports);
};

} // namespace quandor
