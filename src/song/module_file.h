// The module file as the tool first sees it: its name, size and first bytes
// as the host read them, and whether it looks like a tracker module at all.
#pragma once

#include "module_format/module_format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quandor::song {

struct ModuleFile {
    std::string path;
    std::string directory; // where the machine opens it
    std::string name;      // the plain name it opens it by
    std::uint64_t size = 0;
    std::vector<std::uint8_t> header; // up to the first moduleHeadBytes
};

// What the tool reads of a file's start: the 31-instrument form's header.
inline constexpr std::size_t moduleHeadBytes = moduleHeaderSize;

// The file at path, size bytes long, that starts with header: the machine
// opens it by its plain name in its folder.
ModuleFile moduleFile(const std::string& path, std::uint64_t size, std::vector<std::uint8_t> header);

// A module has one of the five signatures at byte 1080. Without one the
// file is taken as a 15-instrument module only if that header is plausible:
// at least 600 bytes, a song length of 1 to 128, no sample volume above 64,
// and room in the file for every pattern the order table names. False with
// the reason otherwise.
bool looksLikeModule(const ModuleFile& file, std::string& reason);

} // namespace quandor::song
