/*
 * Serves DOS-style file calls from one host directory. An open picks a slot in descriptors_ and
 * hands out the slot number plus 5, so slot 2 is handle 7; the other calls turn the handle back
 * through descriptor(), which gives -1 for one that is not open. A closed slot stays in place as
 * -1, so the other handles keep their numbers, and the lowest free slot is reused first.
 */
#include "machine/host_files.h"

#include "host_io/host_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quandor {

namespace {
constexpr std::uint16_t firstHandle = 5; // 0 to 4 are the standard devices
constexpr std::size_t maxOpen = 15;      // FILES=20 less the five standard handles
constexpr std::size_t maxNameLength = 255;
} // namespace

HostFiles::HostFiles(std::string directory) : directory_(std::move(directory)) {}

HostFiles::~HostFiles() {
    for (int fd : descriptors_)
        if (fd >= 0) ::close(fd);
}

bool HostFiles::isPlainName(const char* name) {
    if (!name || !*name) return false;
    // The count stops at 256, so an overlong name is refused without a walk to its end.
    std::size_t length = ::strnlen(name, maxNameLength + 1);
    if (length > maxNameLength) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "/\\") == nullptr;
}

bool HostFiles::open(const char* name, std::uint16_t& handle) {
    if (!isPlainName(name)) {
        errno = ENOENT;
        return false;
    }
    std::size_t slot = 0;
    while (slot < descriptors_.size() && descriptors_[slot] >= 0) ++slot;
    if (slot >= maxOpen) {
        errno = EMFILE;
        return false;
    }
    std::string path = directory_ + "/" + name;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before fstat could refuse
    // it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        // Picked before the close, which may overwrite errno.
        const int error = !known ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return false;
    }
    // The table changes only once the file is accepted, so a failed open uses up no handle.
    if (slot == descriptors_.size()) descriptors_.push_back(-1);
    descriptors_[slot] = fd;
    handle = static_cast<std::uint16_t>(firstHandle + slot);
    return true;
}

int HostFiles::descriptor(std::uint16_t handle) const {
    if (handle < firstHandle) return -1;
    std::size_t slot = handle - firstHandle;
    return slot < descriptors_.size() ? descriptors_[slot] : -1;
}

std::uint16_t HostFiles::read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
    int fd = descriptor(handle);
    if (fd < 0 || !buffer) return 0;
    // What came before the end or an error is what DOS would hand over too.
    return static_cast<std::uint16_t>(readFully(fd, buffer, count).bytes);
}

bool HostFiles::seekStart(std::uint16_t handle) {
    int fd = descriptor(handle);
    return fd >= 0 && ::lseek(fd, 0, SEEK_SET) == 0;
}

bool HostFiles::close(std::uint16_t handle) {
    int fd = descriptor(handle);
    if (fd < 0) return false;
    // Cleared first: even if close fails, the destructor does not close the same descriptor again.
    descriptors_[handle - firstHandle] = -1;
    return ::close(fd) == 0;
}

} // namespace quandor
