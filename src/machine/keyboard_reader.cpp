#include "machine/keyboard_reader.h"

#include "host_io/host_io.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quandor {

KeyboardReader::KeyboardReader(int fd, KeyboardLatch& latch, std::function<void()> onInterrupt)
    : fd_(fd), latch_(latch), onInterrupt_(std::move(onInterrupt)) {
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without a way to wake it the reader could never be paused: the input is
        // taken as ended (Esc), which is what a prompt without a keyboard gets.
        ended_ = true;
        latch_.push(escMakeCode);
        latch_.release();
        return;
    }
    thread_ = std::thread([this] { run(); });
}

KeyboardReader::~KeyboardReader() {
    {
        std::lock_guard guard(lock_);
        want_ = Want::stop;
    }
    changed_.notify_all();
    wake();
    if (thread_.joinable()) thread_.join();
    for (int fd : wakePipe_)
        if (fd >= 0) ::close(fd);
}

void KeyboardReader::wake() {
    if (wakePipe_[1] < 0) return;
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakePipe_[1], &byte, 1);
}

void KeyboardReader::resume() {
    {
        std::lock_guard guard(lock_);
        if (want_ == Want::stop || ended_) return;
        want_ = Want::read;
    }
    changed_.notify_all();
}

void KeyboardReader::pause() {
    std::unique_lock guard(lock_);
    if (want_ == Want::stop) return;
    want_ = Want::pause;
    guard.unlock();
    wake();
    guard.lock();
    changed_.wait(guard, [this] { return parked_ || ended_; });
}

bool KeyboardReader::atEnd() const {
    std::lock_guard guard(lock_);
    return ended_;
}

void KeyboardReader::deliver(const std::vector<KeyEvent>& events) {
    for (const KeyEvent& event : events) {
        switch (event.kind) {
        case KeyEvent::Kind::key: latch_.press(event.makeCode); break;
        case KeyEvent::Kind::interrupt: onInterrupt_(); break;
        case KeyEvent::Kind::endOfInput: latch_.press(escMakeCode); break; // Ctrl-D at the terminal
        }
    }
}

void KeyboardReader::run() {
    for (;;) {
        std::unique_lock guard(lock_);
        if (want_ != Want::read) {
            guard.unlock();
            deliver(decoder_.expire()); // an Esc typed just before the pause
            guard.lock();
            parked_ = true;
            changed_.notify_all();
            changed_.wait(guard, [this] { return want_ != Want::pause; });
            if (want_ == Want::stop) return;
        }
        parked_ = false;
        guard.unlock();

        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        int ready = ::poll(fds, 2, decoder_.waiting() ? escapeTimeoutMs : -1);
        if (ready < 0 && errno == EINTR) continue;
        ssize_t n = 0; // a failed poll or read: the input has ended
        std::uint8_t byte = 0;
        if (ready >= 0) {
            if (fds[1].revents & POLLIN) {
                char drain[16];
                while (::read(wakePipe_[0], drain, sizeof drain) > 0) {}
                continue;
            }
            if (ready == 0) {
                deliver(decoder_.expire());
                continue;
            }
            n = readRetrying(fd_, &byte, 1);
            if (n < 0 && errno == EAGAIN) continue;
            if (n == 1) {
                deliver(decoder_.feed(byte));
                continue;
            }
        }
        // End of input: Esc, and it stays in the latch for every later read.
        deliver(decoder_.expire());
        latch_.push(escMakeCode);
        latch_.release(); // no key will come: a read never waits for one again
        guard.lock();
        ended_ = true;
        parked_ = true;
        changed_.notify_all();
        changed_.wait(guard, [this] { return want_ == Want::stop; });
        return;
    }
}

} // namespace quandor
