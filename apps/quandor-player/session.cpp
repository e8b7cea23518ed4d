#include "session.h"

#include "machine/settings.h"
#include "module_read.h"

#include <cstdlib>

namespace quandor::tool {

std::optional<std::uint16_t> parseCardPort(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        int digit = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    if (!isCardBase(value)) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool prepareSong(const std::string& path, FileCheck check, song::ModuleFile& file, HeadlessOptions& machine,
                 std::string& error) {
    if (!readModuleFile(path, file, error)) return false;
    if (check == FileCheck::looksLikeModule && !song::looksLikeModule(file, error)) {
        error = file.path + ": " + error;
        return false;
    }
    // The machine's own reading of QUANDOR_MEMORY_KB, over its default.
    machine.memoryKb = HostSettings{}.memoryKb;
    return readMemorySetting([](const char* name) { return std::getenv(name); }, machine.memoryKb, error);
}

std::string loadFailureText(std::uint16_t loadError) {
    switch (loadError) {
    case loadErrorOpenFailed: return "the player could not open it";
    case loadErrorNoMemory: return "not enough memory to load it";
    default: return "it could not be loaded";
    }
}

namespace {
HeadlessOptions withDirectory(HeadlessOptions options, const song::ModuleFile& file) {
    options.directory = file.directory;
    return options;
}
} // namespace

Session::Session(const song::ModuleFile& file, HeadlessOptions options)
    : file_(file), machine_(withDirectory(options, file)), system_(machine_, machine_.ports()) {}

bool Session::start(std::uint16_t port, std::string& error) {
    const song::SongPlayer::Started result = player_.start(port, file_.name.c_str());
    if (!result.playing) error = file_.path + ": " + loadFailureText(result.loadError);
    return result.playing;
}

void Session::stop() { player_.stop(); }

bool Session::stepInterrupt() {
    const bool readsRow = player_.nextInterruptReadsRow();
    machine_.stepInterrupts(1);
    return readsRow;
}

song::SongMap mapSong(const song::ModuleFile& file, HeadlessOptions machine, std::uint16_t port) {
    machine.sink = nullptr;
    machine.trace = nullptr;
    Session scratch(file, machine);
    std::string ignored;
    if (!scratch.start(port, ignored)) return {};
    const song::SongMap map = song::mapSong(scratch);
    scratch.stop();
    return map;
}

} // namespace quandor::tool
