/*
 * Wraps POSIX reads, writes and opens so that an interrupting signal or a partial transfer does
 * not reach the caller. readFileStart builds on readFully, which builds on readRetrying. The
 * helpers hand errors on as errno values, and readFileStart turns them into text with the path in
 * front.
 */
#include "host_io/host_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quandor {

bool writeAll(int fd, const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(fd, next, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so without this the caller would report a
            // stale error.
            if (n == 0) errno = EIO;
            return false;
        }
        next += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

ssize_t readRetrying(int fd, void* bytes, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd, bytes, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

ReadResult readFully(int fd, void* bytes, std::size_t count) {
    ReadResult result;
    char* next = static_cast<char*>(bytes);
    while (result.bytes < count) {
        const ssize_t n = readRetrying(fd, next + result.bytes, count - result.bytes);
        // Bytes from earlier reads stay counted beside the error.
        if (n < 0) result.error = errno;
        if (n <= 0) break;
        result.bytes += static_cast<std::size_t>(n);
    }
    return result;
}

namespace {
// Closes the descriptor when the read is over, whichever way it ends.
struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
};

std::string osError(const std::string& path, int number) { return path + ": " + std::strerror(number); }
} // namespace

bool readFileStart(const std::string& path, std::size_t count, FileStart& start, std::string& error) {
    start = {};
    // O_NOCTTY keeps a terminal named by path from becoming the controlling one. The type is
    // checked on the open descriptor, not on the path, so the file checked is the file read.
    const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
        error = osError(path, errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = osError(path, EISDIR);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    start.size = static_cast<std::uint64_t>(info.st_size);
    start.bytes.resize(count);
    const ReadResult read = readFully(file.fd, start.bytes.data(), count);
    if (read.error != 0) {
        error = osError(path, read.error);
        return false;
    }
    // Trims the buffer to what came: count 512 on a 100-byte file leaves 100 bytes.
    start.bytes.resize(read.bytes);
    return true;
}

} // namespace quandor
