// What the host could not do for the program during a run, noted as the
// platform calls happen and told once the run is over and the terminal is
// the user's again. The program says nothing of these itself (a song or a
// part that cannot be found is passed over in silence on its screen); the
// account is the host's word on them, after the screen has been left alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quandor {

class RunAccount {
public:
    // A song: its file could not be opened (errno's value), or there was not
    // enough memory to load it.
    void songNotOpened(const std::string& name, int error);
    void songShortOfMemory(const std::string& name);
    // A part: it could not be started (errno's value from the start, EISDIR
    // when its name is a folder), it ended by a signal of its own, or it did
    // not end within grace of the ending signal passed on to it and was killed.
    void partNotStarted(const std::string& name, int error);
    void partEndedBySignal(const std::string& name, int signal);
    void partKilled(const std::string& name, int signal, std::chrono::milliseconds grace);
    // While songs played: the sound output's own word on doing less than
    // asked ("no sound device: ..."), and the device pulls it could not fill
    // and the frames it dropped, when either is not zero.
    void soundNote(const std::string& note);
    void soundFaults(std::uint64_t underruns, std::uint64_t droppedFrames);
    // The recording's own lines: the file, its length, what it missed.
    void recording(const std::vector<std::string>& lines);

    // One line each, in the order noted, without the program's name. Safe
    // from any thread.
    std::vector<std::string> lines() const;

    // "SIGSEGV"; "signal N" where the name is unknown.
    static std::string signalName(int signal);
    // Bytes a terminal would act on shown as \xNN.
    static std::string printable(const std::string& name);

private:
    void note(std::string line);

    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace quandor
