// The host's reads and writes as the machine, the sinks and the tools make
// them: a signal that interrupts a call does not cut it short, and a write
// goes out whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quandor {

// All of the bytes, written again after a partial write or a signal. False
// when the output failed (errno tells why; EIO for an output that took
// nothing).
bool writeAll(int fd, const void* bytes, std::size_t count);
inline bool writeAll(int fd, std::string_view text) { return writeAll(fd, text.data(), text.size()); }

// One read(2), made again while a signal interrupts it: the bytes read, 0 at
// the end of input, -1 with errno on an error (EAGAIN included).
ssize_t readRetrying(int fd, void* bytes, std::size_t count);

struct ReadResult {
    std::size_t bytes = 0; // read before the end, the count or the error
    int error = 0;         // errno of the read that failed, 0 when none did
};

// Reads until count bytes came or the input ended or failed.
ReadResult readFully(int fd, void* bytes, std::size_t count);

struct FileStart {
    std::uint64_t size = 0;          // the whole file's
    std::vector<std::uint8_t> bytes; // its first bytes, as many as were asked for or the file has
};

// A regular file's size and up to count of its first bytes. A folder, a
// device or a pipe is refused (opened without waiting for a writer). False
// with "PATH: reason", the OS's text where it gave one.
bool readFileStart(const std::string& path, std::size_t count, FileStart& start, std::string& error);

} // namespace quandor
