/*
 * Checks a command's port, player and file, then runs one song on a headless machine through
 * whichever player was chosen. A session copies the file's description, gives the machine its
 * directory and hands the player only the file name. Load errors, notices and texts depend on the
 * player, so those methods first ask whether it is the tracker's. A song has to be started before
 * it is stepped or asked for its texts.
 */
#include "session.h"

#include "machine/settings.h"
#include "module_read.h"
#include "song/module_layout.h"
#include "tracker_module/module_reader.h"
#include "tracker_player/tracker_song_player.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace quandor::tool {

std::optional<std::uint16_t> parseCardPort(const std::string& text) {
    std::string digits = text;
    // The digits are read as hexadecimal with or without the prefix: "0x220" and "220" both give 2
    // * 256 + 2 * 16 + 0 = 544. A bare "0x" keeps its x and fails in the loop.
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

std::optional<song::PlayerKind> parsePlayerKind(const std::string& text) {
    if (text == "tracker") return song::PlayerKind::tracker;
    if (text == "launcher") return song::PlayerKind::launcher;
    return std::nullopt;
}

const char* playerName(song::PlayerKind kind) { return kind == song::PlayerKind::tracker ? "tracker" : "launcher"; }

// The launcher's check uses the description already read, while the tracker's reads the whole file
// again from disk, because its reader works on the raw bytes.
bool playerTakes(song::PlayerKind kind, const song::ModuleFile& file, std::string& reason) {
    if (kind == song::PlayerKind::launcher) return song::looksLikeModule(file, reason);
    std::ifstream in(file.directory + "/" + file.name, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that did not open gives an empty vector, so this test comes before the reader can
    // blame the contents.
    if (!in.is_open() || in.bad()) {
        reason = "it could not be read";
        return false;
    }
    tracker::Module module;
    return tracker::readModule(bytes, module, reason);
}

// The steps run in order and the first failure leaves its message in error. A memory size the
// caller had put in machine is replaced.
bool prepareSong(const std::string& path, FileCheck check, song::PlayerKind kind, song::ModuleFile& file,
                 HeadlessOptions& machine, std::string& error) {
    if (!readModuleFile(path, file, error)) return false;
    if (check == FileCheck::looksLikeModule && !playerTakes(kind, file, error)) {
        // playerTakes has put its bare reason in error; the path goes in front of it here.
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
// The options come by value, so the caller's copy keeps its own directory.
HeadlessOptions withDirectory(HeadlessOptions options, const song::ModuleFile& file) {
    options.directory = file.directory;
    return options;
}

std::unique_ptr<song::SongPlayer> makePlayer(song::PlayerKind kind, HeadlessMachine& machine, System& system) {
    if (kind == song::PlayerKind::tracker) return tracker::makeTrackerPlayer(machine, machine.ports());
    return std::make_unique<song::LauncherSongPlayer>(system);
}
} // namespace

// Members are built in the order they are declared: the system needs the machine, and the player
// needs both. They are destroyed in reverse, so the player goes while the machine it refers to
// still exists.
Session::Session(const song::ModuleFile& file, HeadlessOptions options, song::PlayerKind kind)
    : file_(file), machine_(withDirectory(options, file)), system_(machine_, machine_.ports()),
      player_(makePlayer(kind, machine_, system_)) {}

bool Session::start(std::uint16_t port, std::string& error) {
    const song::SongPlayer::Started result = player_->start(port, file_.name.c_str());
    if (result.playing) return true;
    // Each player's load error goes to its own text function, so the player's type is settled
    // before the code is put into words.
    if (const tracker::TrackerSongPlayer* trackerPlayer = asTrackerPlayer()) {
        // The reader's own reason where it refused the bytes.
        const std::string& reason = trackerPlayer->lastReadError();
        error = file_.path + ": " + (reason.empty() ? tracker::loadErrorText(result.loadError) : reason);
    } else {
        error = file_.path + ": " + loadFailureText(result.loadError);
    }
    return false;
}

void Session::stop() { player_->stop(); }

// Null means that the launcher's player is in use, and callers branch on that.
const tracker::TrackerSongPlayer* Session::asTrackerPlayer() const {
    return dynamic_cast<const tracker::TrackerSongPlayer*>(player_.get());
}

std::vector<std::string> Session::notices() const {
    std::vector<std::string> lines;
    if (const tracker::TrackerSongPlayer* trackerPlayer = asTrackerPlayer()) {
        for (const std::string& notice : trackerPlayer->notices()) lines.push_back(file_.path + ": " + notice);
    } else if (std::string notice = song::truncationNotice(file_); !notice.empty()) {
        lines.push_back(notice);
    }
    return lines;
}

std::vector<std::string> Session::remarks() const {
    std::vector<std::string> lines;
    if (const tracker::TrackerSongPlayer* trackerPlayer = asTrackerPlayer())
        for (const std::string& remark : trackerPlayer->remarks()) lines.push_back(file_.path + ": " + remark);
    return lines;
}

song::SongTexts Session::texts() const {
    const tracker::TrackerSongPlayer* trackerPlayer = asTrackerPlayer();
    // The null test must come first, since the module is reached through that pointer.
    if (trackerPlayer == nullptr || trackerPlayer->module().form == tracker::ModuleForm::mod)
        return song::songTexts(file_);
    const tracker::Module& module = trackerPlayer->module();
    song::SongTexts texts{module.title, {}};
    // Blank names are kept, so a name's place in the list matches its instrument's.
    for (const tracker::Instrument& instrument : module.instruments) texts.sampleNames.push_back(instrument.name);
    return texts;
}

bool Session::stepInterrupt() {
    // Asked before the step, because the interrupt moves the player past the state that answers
    // it.
    const bool readsRow = player_->nextInterruptReadsRow();
    machine_.stepInterrupts(1);
    return readsRow;
}

song::SongMap mapSong(const song::ModuleFile& file, HeadlessOptions machine, std::uint16_t port,
                      song::PlayerKind kind) {
    // Clearing these in the by-value copy keeps the scratch run out of the caller's sound and
    // trace.
    machine.sink = nullptr;
    machine.trace = nullptr;
    Session scratch(file, machine, kind);
    std::string ignored;
    if (!scratch.start(port, ignored)) return {};
    const song::SongMap map = song::mapSong(scratch);
    scratch.stop();
    return map;
}

} // namespace quandor::tool
