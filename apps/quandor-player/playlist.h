// The files play goes through: each file as given, a folder's modules in
// name order (files in it that are not modules passed over), and "-" for a
// module read from standard input into a scratch folder of its own.
#pragma once

#include "song/module_file.h"
#include "song/song_player.h"

#include <string>
#include <vector>

namespace quandor::tool {

class Playlist {
public:
    Playlist() = default;
    ~Playlist();
    Playlist(const Playlist&) = delete;
    Playlist& operator=(const Playlist&) = delete;

    // False with "NAME: reason" for the first argument that cannot be
    // played: a file that cannot be read or is not a module the player
    // takes, a folder without such modules, "-" given twice.
    bool build(const std::vector<std::string>& arguments, song::PlayerKind player, std::string& error);

    const std::vector<song::ModuleFile>& files() const { return files_; }
    bool readsStandardInput() const { return !scratch_.empty(); }

private:
    bool addStandardInput(std::string& error);
    bool addFolder(const std::string& path, std::string& error);

    song::PlayerKind player_ = song::PlayerKind::launcher;
    std::vector<song::ModuleFile> files_;
    std::string scratch_; // the folder holding standard input's module
};

} // namespace quandor::tool
