// The module file read from the host: the song library judges what came.
#pragma once

#include "song/module_file.h"

#include <string>

namespace quandor::tool {

// The file's size and its first bytes (song::moduleHeadBytes of them, or
// fewer in a shorter file). False with "PATH: reason" (the OS's text where
// it gave one) when it cannot be opened or read, or is not a regular file.
bool readModuleFile(const std::string& path, song::ModuleFile& file, std::string& error);

} // namespace quandor::tool
