/*
 * Starts a child with posix_spawn and waits for it in two stages. startChild gathers the directory
 * change, signal state and terminal redirections as spawn actions and attributes, which take
 * effect in the child and leave the launcher's own state alone. awaitChildEnd sees the end while
 * the pid is still reserved; waitForChild then reaps it and must come last.
 */
#include "machine/child_process.h"

#include "host_io/stop_signals.h"
#include "machine/host_files.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quandor {

bool startChild(const std::string& directory, const char* name, pid_t& pid, int& error, const ChildTerminal* terminal) {
    if (!HostFiles::isPlainName(name)) {
        error = ENOENT;
        return false;
    }
    // A relative path, looked up in the child after the directory change below.
    std::string path = std::string("./") + name;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (directory != ".") posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    // The launcher blocks and ignores signals for its own handling; the child
    // starts with none blocked and the usual actions.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults = stopSignalSet();
    // An ignored signal stays ignored across an exec, so those to be reset must be listed here.
    for (int signal : {SIGQUIT, SIGPIPE, SIGTSTP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (terminal) {
        // Opened after setsid: the terminal becomes the session's own.
        flags |= POSIX_SPAWN_SETSID;
        // With input, the terminal opens as stream 0 and is copied to 1 and 2. Without it, the
        // terminal opens as 1 and is copied to 2, and stream 0 stays the launcher's.
        const int first = terminal->input ? STDIN_FILENO : STDOUT_FILENO;
        posix_spawn_file_actions_addopen(&actions, first, terminal->path.c_str(), O_RDWR, 0);
        for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            if (stream != first && (stream != STDIN_FILENO || terminal->input))
                posix_spawn_file_actions_adddup2(&actions, first, stream);
    }
    posix_spawnattr_setflags(&attributes, flags);

    char* argv[] = {path.data(), nullptr};
    // posix_spawn returns its error number instead of setting errno.
    error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0;
}

bool awaitChildEnd(pid_t pid) {
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) return true;
        if (errno != EINTR) return false;
    }
}

ChildOutcome waitForChild(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, 0);
        if (done == pid) break;
        // A failed wait gives the default outcome: ran false and signal 0, which tells it from a
        // killed child.
        if (done < 0 && errno != EINTR) return {};
    }
    ChildOutcome outcome;
    if (WIFEXITED(status)) {
        outcome.ran = true;
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

} // namespace quandor
