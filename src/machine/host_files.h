// DOS file handles over host files: read-only opens of plain names in one
// directory, handles numbered from 5 as DOS gives them to a program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quandor {

class HostFiles {
public:
    explicit HostFiles(std::string directory);
    ~HostFiles();
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    // Only a plain name: no directory part, not "." or "..", a regular file.
    // False with errno set to the reason (ENOENT for a name that is not
    // plain, EMFILE when all handles are taken, EISDIR for a folder).
    bool open(const char* name, std::uint16_t& handle);
    std::uint16_t read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count);
    bool seekStart(std::uint16_t handle);
    bool close(std::uint16_t handle);

    static bool isPlainName(const char* name);

private:
    int descriptor(std::uint16_t handle) const;

    std::string directory_;
    std::vector<int> descriptors_; // index: handle - firstHandle, -1 when closed
};

} // namespace quandor
