// The host's reads, writes and stop signals as the machine, the sinks and
// the tools use them.
#include "host_io/host_io.h"
#include "host_io/stop_signals.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quandor {
namespace {

extern "C" void ignoreSignal(int) {}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    void closeEnd(int end) {
        ::close(fds[end]);
        fds[end] = -1;
    }
};

// More than a pipe holds goes out whole, read back in pieces; a read that
// a signal interrupts goes on; the end of input gives what came before it.
TEST(HostIo, WritesWholeAndReadsOnThroughSignalsToTheEnd) {
    Pipe pipe;
    const std::string text(300'000, 'x');
    std::thread writer([&] {
        EXPECT_TRUE(writeAll(pipe.fds[1], text));
        pipe.closeEnd(1);
    });
    std::string got(text.size() + 10, '\0');
    const ReadResult read = readFully(pipe.fds[0], got.data(), got.size());
    writer.join();
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.bytes, text.size());

    // A handler without SA_RESTART: the blocked read returns EINTR.
    struct sigaction action {
    }, saved{};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);
    Pipe late;
    ReadResult lateRead;
    char bytes[4] = {};
    std::thread reader([&] { lateRead = readFully(late.fds[0], bytes, sizeof bytes); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(writeAll(late.fds[1], "abcd"));
    reader.join();
    ::sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(lateRead.error, 0);
    EXPECT_EQ(std::string(bytes, lateRead.bytes), "abcd");
}

TEST(HostIo, FailuresAreToldWithTheirError) {
    Pipe pipe;
    pipe.closeEnd(0);
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &saved), 0);
    errno = 0;
    EXPECT_FALSE(writeAll(pipe.fds[1], "gone"));
    EXPECT_EQ(errno, EPIPE);
    ::sigaction(SIGPIPE, &saved, nullptr);

    char byte = 0;
    const ReadResult read = readFully(-1, &byte, 1);
    EXPECT_EQ(read.bytes, 0u);
    EXPECT_EQ(read.error, EBADF);
    EXPECT_EQ(readRetrying(-1, &byte, 1), -1);
}

// A file's start: its size and the first bytes asked for, all of a shorter
// one; what is not a regular file is refused at once, a pipe without a
// writer included.
TEST(HostIo, AFileStartIsItsSizeAndFirstBytes) {
    testing::TempDir folder;
    folder.write("song", "0123456789");
    folder.write("empty", "");
    ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::size_t count;
        bool read;
        std::string bytes; // or the error after "PATH: "
        std::uint64_t size;
    };
    const Case cases[] = {
        {"song", 4, true, "0123", 10},
        {"song", 64, true, "0123456789", 10},
        {"empty", 4, true, "", 0},
        {"", 4, false, "Is a directory", 0},
        {"pipe", 4, false, "not a regular file", 0},
        {"missing", 4, false, "No such file or directory", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        FileStart start;
        std::string error;
        ASSERT_EQ(readFileStart(path, c.count, start, error), c.read) << error;
        if (c.read) {
            EXPECT_EQ(std::string(start.bytes.begin(), start.bytes.end()), c.bytes);
            EXPECT_EQ(start.size, c.size);
        } else {
            EXPECT_EQ(error, path + ": " + c.bytes);
        }
    }
}

bool blockedHere(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// Held, the stop signals wait to be read, each once, with who sent them;
// afterwards the thread's mask is as it was.
TEST(StopSignals, HeldSignalsAreReadFromTheDescriptorThenTheMaskIsBack) {
    ASSERT_FALSE(blockedHere(SIGHUP));
    {
        HeldStopSignals held;
        for (int signal : stopSignalNumbers) EXPECT_TRUE(blockedHere(signal)) << signal;
        StopSignalFd reads(StopSignalFd::Reads::noWait);
        ASSERT_GE(reads.fd(), 0);
        EXPECT_EQ(reads.take().number, 0) << "nothing came yet";
        ::pthread_kill(::pthread_self(), SIGHUP);
        const StopSignal signal = reads.take();
        EXPECT_EQ(signal.number, SIGHUP);
        EXPECT_TRUE(signal.fromProcess);
        EXPECT_EQ(reads.take().number, 0) << "read once";
    }
    for (int signal : stopSignalNumbers) EXPECT_FALSE(blockedHere(signal)) << signal;
}

// Caught, a stop signal is only noted; afterwards the actions are as they were.
TEST(StopSignals, CaughtSignalsAreNotedThenTheActionsAreBack) {
    {
        CaughtStopSignals caught;
        EXPECT_EQ(CaughtStopSignals::caught(), 0);
        std::raise(SIGTERM);
        EXPECT_EQ(CaughtStopSignals::caught(), SIGTERM);
    }
    for (int signal : stopSignalNumbers) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

} // namespace
} // namespace quandor
