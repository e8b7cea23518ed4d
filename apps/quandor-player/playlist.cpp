/*
 * Builds the list of loaded modules from command-line arguments, taking each as standard input, a
 * folder or a single file. Each route reads a module and asks playerTakes about it before
 * appending it, so the list holds only modules that the chosen player accepts. A bad file named
 * directly ends the build, while one found in a folder is skipped. The scratch folder made for
 * standard input lasts as long as the playlist.
 */
#include "playlist.h"

#include "host_io/host_io.h"
#include "module_read.h"
#include "session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quandor::tool {

namespace {
constexpr const char* standardInputName = "-";
} // namespace

Playlist::~Playlist() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
}

// Stops at the first failure; modules added before it stay in the list.
bool Playlist::build(const std::vector<std::string>& arguments, song::PlayerKind player, std::string& error) {
    player_ = player;
    for (const std::string& argument : arguments) {
        if (argument == standardInputName) {
            if (!addStandardInput(error)) return false;
            continue;
        }
        struct stat info {};
        // A path that stat cannot reach falls through to readModuleFile, which then supplies the
        // error.
        if (::stat(argument.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            if (!addFolder(argument, error)) return false;
            continue;
        }
        song::ModuleFile file;
        if (!readModuleFile(argument, file, error)) return false;
        if (!playerTakes(player_, file, error)) {
            error = file.path + ": " + error;
            return false;
        }
        files_.push_back(std::move(file));
    }
    return true;
}

bool Playlist::addStandardInput(std::string& error) {
    // A non-empty scratch_ doubles as the mark that standard input has been taken.
    if (!scratch_.empty()) {
        error = "-: standard input can be played once only";
        return false;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "quandor-player-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    if (!::mkdtemp(pattern.data())) {
        error = "-: no scratch folder for standard input: " + std::string(std::strerror(errno));
        return false;
    }
    // Set as soon as the folder exists, so the destructor removes it even if a later step fails.
    scratch_ = pattern;
    const std::string path = scratch_ + "/stdin";
    {
        // The enclosing block closes the stream, flushing it, before the file is read back.
        std::ofstream out(path, std::ios::binary);
        char buffer[65536];
        for (;;) {
            const ssize_t n = readRetrying(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0) {
                error = "-: " + std::string(std::strerror(errno));
                return false;
            }
            if (n == 0) break;
            out.write(buffer, n);
        }
        if (!out) {
            error = "-: could not keep standard input in " + scratch_;
            return false;
        }
    }
    song::ModuleFile file;
    if (!readModuleFile(path, file, error)) return false;
    // Listed as "-" rather than by its scratch path.
    file.path = standardInputName;
    if (!playerTakes(player_, file, error)) {
        error = std::string(standardInputName) + ": " + error;
        return false;
    }
    files_.push_back(std::move(file));
    return true;
}

bool Playlist::addFolder(const std::string& path, std::string& error) {
    std::vector<std::string> names;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(path, failed)) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored)) names.push_back(entry.path().filename().string());
    }
    if (failed) {
        error = path + ": " + failed.message();
        return false;
    }
    // Directory order is unspecified, so the names are sorted by byte value: "B" comes before "a",
    // and "10" before "2".
    std::sort(names.begin(), names.end());
    // Compared after the loop to tell whether this folder added anything, whatever earlier
    // arguments put in the list.
    const std::size_t before = files_.size();
    const std::string folder = path.empty() || path.back() == '/' ? path : path + "/";
    for (const std::string& name : names) {
        song::ModuleFile file;
        std::string reason;
        // The reason is dropped here, since one unsuitable file does not fail the folder.
        if (readModuleFile(folder + name, file, reason) && playerTakes(player_, file, reason))
            files_.push_back(std::move(file));
    }
    if (files_.size() == before) {
        error = path + ": a folder without modules";
        return false;
    }
    return true;
}

} // namespace quandor::tool
