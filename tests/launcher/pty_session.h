// Runs the built quandor in a folder of its own, on a pseudo-terminal that
// the test holds both ends of: keys are typed into it, the screen's bytes
// read back, the terminal's settings looked at after the run, and the exit
// awaited with a time limit.
#pragma once

#include "support/pty_process.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace quandor::testing {

inline std::string quandorPath() {
    const char* dir = std::getenv("QUANDOR_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/quandor";
}

// The terminal's settings at the start: exact (no echo, no output
// processing, so the screen holds the launcher's bytes as written) or as a
// login leaves a terminal.
enum class Settings { exact, normal };

inline termios startSettings(Settings start) {
    termios settings{};
    ::cfmakeraw(&settings);
    if (start == Settings::exact) {
        // A cooked terminal that neither echoes nor rewrites line ends, so
        // the screen holds exactly the bytes written to it.
        settings.c_iflag = ICRNL;
        settings.c_lflag = ICANON | ISIG | IEXTEN;
        settings.c_oflag = 0;
        settings.c_cflag = CS8 | CREAD;
    } else {
        // As a terminal is after a login ("stty sane"): keys echoed, line
        // editing, "\n" written as "\r\n".
        settings.c_iflag = BRKINT | ICRNL | IXON | IMAXBEL | IUTF8;
        settings.c_oflag = OPOST | ONLCR;
        settings.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
        settings.c_cflag = CS8 | CREAD | HUPCL;
        settings.c_cc[VQUIT] = 0x1C;
        settings.c_cc[VERASE] = 0x7F;
        settings.c_cc[VKILL] = 0x15;
        settings.c_cc[VEOF] = 0x04;
        settings.c_cc[VSUSP] = 0x1A;
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
    }
    settings.c_cc[VINTR] = 0x03;
    return settings;
}

class QuandorSession {
public:
    static constexpr auto limit = std::chrono::seconds(20);

    // environment: "NAME=value" entries on top of the test's own environment.
    QuandorSession(const std::string& folder, const std::vector<std::string>& environment,
                   Input input = Input::terminal, Settings start = Settings::exact)
        : settings_(startSettings(start)), process_({quandorPath()}, folder, environment, options(input)) {}

    bool started() const { return process_.started(); }
    pid_t pid() const { return process_.pid(); }

    void type(const std::string& bytes) { process_.type(bytes); }
    void closeInput() { process_.closeInput(); }

    // Reads the screen until it holds text (true) or the limit passes.
    bool waitForScreen(const std::string& text) {
        return process_.waitForScreen(text, std::chrono::steady_clock::now() + limit);
    }

    // Waits for a file in the folder to appear (a part's sign of life).
    static bool waitForFile(const std::string& path) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!std::filesystem::exists(path) || std::filesystem::file_size(path) == 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            ::usleep(10'000);
        }
        return true;
    }

    // The exit code (128 + signal when a signal ended it), -1 after the limit.
    int waitForExit() { return exitCodeOf(process_.waitForExit(std::chrono::steady_clock::now() + limit)); }

    const std::string& screen() const { return process_.screen(); }
    const termios& initialSettings() const { return process_.initialSettings(); }
    termios currentSettings() const { return process_.currentSettings(); }

private:
    PtyOptions options(Input input) const {
        PtyOptions options;
        options.settings = &settings_;
        options.input = input;
        return options;
    }

    termios settings_;
    PtyProcess process_;
};

// Whether a process has ended (gone, or a zombie waiting for its parent).
inline bool processEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
}

} // namespace quandor::testing
