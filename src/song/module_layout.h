// Where a module's parts lie in its file, read from its header by the
// loader's own rules (module_format.h, loader.h): the header, the pattern
// store, then the sample data of each instrument. Used to tell how much of a
// truncated file is missing and which samples the loader cuts.
#pragma once

#include "module_format/module_format.h"
#include "player/state.h"
#include "song/module_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quandor::song {

struct SampleSlot {
    int number;
    std::string name;
    std::uint32_t fileBytes; // the data the file holds for it (0: none)
};

struct ModuleLayout {
    std::string title;                          // its bytes up to the first zero
    const ModuleSignature* signature = nullptr; // null: the 15-instrument form
    int instruments = 15;
    std::uint64_t headerBytes = 600;
    std::uint64_t patternBytes = 0;
    std::uint64_t sampleBytes = 0;
    std::vector<SampleSlot> samples; // every slot, in order, named by its bytes up to the first zero
};

ModuleLayout layoutOf(const ModuleFile& file);

// A sample the loader kept less of than the file holds.
struct CutSample {
    enum class Limit {
        format, // the 64 KB a sample can have: cut to largestKeptSample
        card,   // the card's 1 MB was full: left without data
    };
    int number;
    std::uint32_t fileBytes;
    std::uint32_t kept;
    Limit limit;
};
// The samples of layout that the load into state cut, in record order.
std::vector<CutSample> cutSamples(const ModuleLayout& layout, const PlayerState& state);

struct MissingBytes {
    std::uint64_t patterns = 0;
    std::uint64_t samples = 0;
};
MissingBytes missingBytes(const ModuleLayout& layout, std::uint64_t fileSize);

// "PATH: the file ends early: N bytes of patterns and M bytes of samples are
// missing (read as silence)", or empty for a whole file.
std::string truncationNotice(const ModuleFile& file);

} // namespace quandor::song
