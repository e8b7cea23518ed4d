// The module file as the tool first sees it: can it be opened and read, and
// does it look like a tracker module at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quandor::song {

struct ModuleFile {
    std::string path;
    std::string directory; // where the machine opens it
    std::string name;      // the plain name it opens it by
    std::uint64_t size = 0;
    std::vector<std::uint8_t> header; // up to the first 1,084 bytes
};

// False with "PATH: reason" (the OS's text where it gave one).
bool readModuleFile(const std::string& path, ModuleFile& file, std::string& error);

// A module has one of the five signatures at byte 1080. Without one the
// file is taken as a 15-instrument module only if that header is plausible:
// at least 600 bytes, a song length of 1 to 128, no sample volume above 64,
// and room in the file for every pattern the order table names. False with
// the reason otherwise.
bool looksLikeModule(const ModuleFile& file, std::string& reason);

} // namespace quandor::song
