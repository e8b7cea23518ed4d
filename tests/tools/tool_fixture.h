// What the tests of quandor-player share: a scratch folder to run it in, a
// small song that is heard, and a WAV file read back.
#pragma once

#include "module_writer/module_writer.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "tools/run_tool.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quandor::testing {

// A folder for one test, and quandor-player run in it.
class Scratch : public TempDir {
public:
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return TempDir::write(name, bytes);
    }
    ToolRun run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                const std::string& input = "/dev/null") const {
        return runTool(path(), arguments, environment, input);
    }
};

inline std::vector<std::int8_t> square(std::size_t bytes) {
    std::vector<std::int8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = (i / 16) % 2 ? 90 : -90;
    return data;
}

// A song whose first channel plays a note every four rows, so that it is heard.
inline ModuleDescription song(int patterns, const std::string& signature = "M.K.", int channels = 4) {
    ModuleDescription module;
    module.title = "quandor test";
    module.signature = signature;
    module.channels = channels;
    module.songLength = static_cast<std::uint8_t>(patterns);
    for (int p = 0; p < patterns; ++p) {
        module.orders[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p);
        Pattern pattern = emptyPattern(channels);
        for (int row = 0; row < 64; row += 4) pattern.rows[static_cast<std::size_t>(row)][0] = {1, 428, 0, 0};
        module.patterns.push_back(pattern);
    }
    SampleRecord lead{"lead", square(1000), 0x0F, 48, 100, 150};
    SampleRecord bass{"bass", square(512), 3, 64, 0, 0};
    module.samples = {lead, bass};
    return module;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct WavFacts {
    bool opened = false;
    int rate = 0;
    std::uint64_t frames = 0;
    int peak = 0;
    std::vector<short> samples; // interleaved stereo
};

inline WavFacts readWav(const std::string& path) {
    SoundFile file = readSoundFile(path);
    WavFacts facts;
    facts.opened = file.opened;
    facts.rate = file.rate;
    facts.frames = file.frames();
    for (std::int16_t s : file.samples) facts.peak = std::max(facts.peak, std::abs(int{s}));
    facts.samples.assign(file.samples.begin(), file.samples.end());
    return facts;
}

inline std::uint64_t framesAfterInterrupts(std::uint64_t interrupts, int rate) {
    return interrupts * 1193 * static_cast<std::uint64_t>(rate) / 1193182;
}

} // namespace quandor::testing
