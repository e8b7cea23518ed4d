// The texts a module carries, as bytes from its header: the title and the
// sample names (where many songs keep a message, a line per sample).
#pragma once

#include "song/module_file.h"

#include <string>
#include <vector>

namespace quandor::song {

struct SongTexts {
    std::string title;                    // up to 20 bytes, trailing NULs and spaces gone
    std::vector<std::string> sampleNames; // 31 or 15 entries of up to 22 bytes
};

// The raw bytes (not yet made printable).
SongTexts songTexts(const ModuleFile& file);

} // namespace quandor::song
