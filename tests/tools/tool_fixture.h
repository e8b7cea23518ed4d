// What the tests of quandor-player share: a scratch folder to run it in, a
// small song that is heard, and a WAV file read back.
#pragma once

#include "module_writer/module_writer.h"
#include "module_writer/xm_writer.h"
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

inline XmSample xmTone(std::uint32_t frames, bool sixteenBit, std::uint8_t loopType) {
    XmSample s;
    s.sixteenBit = sixteenBit;
    for (std::uint32_t i = 0; i < frames; ++i)
        s.frames.push_back(static_cast<std::int16_t>(((i / 16) % 2 ? 90 : -90) * (sixteenBit ? 256 : 1)));
    s.loopType = loopType;
    s.loopLength = loopType != 0 ? frames : 0;
    return s;
}

// Four channels, a pattern of 100 rows then one of 64; instrument 1 holds an
// 8-bit sample for the low notes and a 16-bit ping-pong one for the high ones.
inline XmDescription xmSong() {
    XmDescription d;
    d.title = "xm test";
    d.orders = {0, 1};
    for (const std::uint16_t rows : {std::uint16_t{100}, std::uint16_t{64}}) {
        XmPattern pattern;
        pattern.rows = rows;
        pattern.cells.resize(std::size_t{rows} * d.channels);
        for (unsigned row = 0; row < rows; row += 4)
            pattern.cells[row * d.channels] = {static_cast<std::uint8_t>(row % 8 ? 61 : 49), 1, 0, 0, 0};
        d.patterns.push_back(pattern);
    }
    XmInstrument in;
    in.name = "keys";
    in.samples = {xmTone(1000, false, 1), xmTone(600, true, 2)};
    in.samples[0].name = "low";
    in.samples[1].name = "high";
    for (std::size_t k = 55; k < in.keyMap.size(); ++k) in.keyMap[k] = 1;
    d.instruments = {in};
    return d;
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
