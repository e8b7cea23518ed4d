/*
 * Turns each failure into one line of text and appends it to a list under a lock, so that several
 * threads may report while another reads. The reporting methods choose the wording, pass names and
 * sound text through printable(), and leave the locking to note(). lines() hands out a copy, which
 * later notes do not change.
 */
#include "machine/run_account.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quandor {

std::string RunAccount::printable(const std::string& name) {
    std::string shown;
    for (char byte : name) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character; unsigned, bytes from 0x80 up stay as they are, so UTF-8 names remain
        // readable.
        const auto c = static_cast<unsigned char>(byte);
        // The backslash is escaped too, so a name that holds the four characters \x1B shows as
        // \x5Cx1B and differs from a real escape byte, shown as \x1B.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

std::string RunAccount::signalName(int signal) {
    // Gives the name without its prefix, "SEGV" for SIGSEGV, and null for a number it has no name
    // for.
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

void RunAccount::note(std::string line) {
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
}

void RunAccount::songNotOpened(const std::string& name, int error) {
    note(printable(name) + ": song not loaded: " + std::strerror(error));
}

void RunAccount::songShortOfMemory(const std::string& name) {
    note(printable(name) + ": song not loaded: not enough memory");
}

void RunAccount::partNotStarted(const std::string& name, int error) {
    std::string why;
    if (error == EISDIR) why = "a folder, not a program";
    else if (error == ENOENT) why = "not found";
    else if (error == EACCES) why = "not executable";
    else if (error == ENOEXEC) why = "not a program the host can run";
    else why = std::strerror(error);
    note(printable(name) + ": part not run: " + why);
}

void RunAccount::partEndedBySignal(const std::string& name, int signal) {
    const char* description = ::sigdescr_np(signal);
    note(printable(name) + ": part ended by " + signalName(signal) +
         (description ? std::string(" (") + description + ")" : std::string{}));
}

void RunAccount::partKilled(const std::string& name, int signal, std::chrono::milliseconds grace) {
    char seconds[32];
    // %g drops trailing zeros: 1000 ms reads "1 s", 1500 ms "1.5 s".
    std::snprintf(seconds, sizeof seconds, "%g s", static_cast<double>(grace.count()) / 1000.0);
    note(printable(name) + ": part did not end within " + seconds + " of " + signalName(signal) + ": killed");
}

void RunAccount::soundNote(const std::string& text) {
    if (!text.empty()) note(printable(text));
}

void RunAccount::soundFaults(std::uint64_t underruns, std::uint64_t droppedFrames) {
    if (underruns == 0 && droppedFrames == 0) return;
    note("sound: " + std::to_string(underruns) + " underruns, " + std::to_string(droppedFrames) + " frames dropped");
}

std::vector<std::string> RunAccount::lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}

} // namespace quandor

namespace quandor {

void RunAccount::recording(const std::vector<std::string>& lines) {
    // The lock is taken for each line, so a note from another thread can fall between two of
    // these.
    for (const std::string& line : lines) note(line);
}

} // namespace quandor
