/*
 * Songs are written to a temporary folder, then played from it by name on a machine whose clock
 * moves only as interrupts are delivered. A song must be in the folder before its run is
 * constructed, since the constructor starts it.
 */
#include "song_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace quandor::bench {

namespace {

HeadlessOptions optionsFor(const SongFolder& folder, FrameSink* sink) {
    HeadlessOptions options;
    options.directory = folder.path();
    options.sink = sink;
    return options;
}

} // namespace

SongFolder::SongFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quandor-bench-XXXXXX").string();
    // mkdtemp fills in the X's in place; on failure path_ stays empty, which write() and the
    // destructor take as no folder.
    if (char* made = mkdtemp(pattern.data())) path_ = made;
}

SongFolder::~SongFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool SongFolder::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    if (path_.empty()) return false;
    std::FILE* file = std::fopen((path_ + "/" + name).c_str(), "wb");
    if (!file) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first, so a short write still releases the file and a failed flush counts.
    return std::fclose(file) == 0 && written;
}

SongRun::SongRun(const SongFolder& folder, const char* fileName, FrameSink* sink)
    : machine_(optionsFor(folder, sink)), system_(machine_, machine_.ports()) {
    // A song that does not load leaves playing() false.
    player_.start(0x220, fileName);
}

SongRun::~SongRun() {
    if (system_.launcher.songPlaying) player_.stop();
}

bool SongRun::playing() const { return system_.launcher.songPlaying && system_.player.state.timerHooked; }

bool SongRun::stepInterrupt() {
    // Asked before delivery, which moves the player past the interrupt in question.
    const bool readsRow = player_.nextInterruptReadsRow();
    machine_.deliverInterrupts(1);
    return readsRow;
}

} // namespace quandor::bench
