#include "host_io/host_io.h"

#include <cerrno>
#include <unistd.h>

namespace quandor {

bool writeAll(int fd, const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(fd, next, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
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
        if (n < 0) result.error = errno;
        if (n <= 0) break;
        result.bytes += static_cast<std::size_t>(n);
    }
    return result;
}

} // namespace quandor
