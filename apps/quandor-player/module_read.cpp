/*
 * Reads a file's size and first bytes from the host and moves them into song::moduleFile; a failed
 * read leaves file unassigned.
 */
#include "module_read.h"

#include "host_io/host_io.h"

#include <utility>

namespace quandor::tool {

bool readModuleFile(const std::string& path, song::ModuleFile& file, std::string& error) {
    FileStart start;
    if (!readFileStart(path, song::moduleHeadBytes, start, error)) return false;
    file = song::moduleFile(path, start.size, std::move(start.bytes));
    return true;
}

} // namespace quandor::tool
