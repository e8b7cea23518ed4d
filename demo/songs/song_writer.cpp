// Writes the production's songs, part10. to part12., into the folder given
// as the first argument. The same build writes the same bytes every time.
#include "songs.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

namespace {

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "song_writer: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: song_writer FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    try {
        bool ok = writeFile(folder + "/part10.", quandor::writeModule(quandor::demo::composeChipSong()));
        ok = writeFile(folder + "/part11.", quandor::writeModule(quandor::demo::composeAmbientSong())) && ok;
        ok = writeFile(folder + "/part12.", quandor::writeModule(quandor::demo::composeDrivingSong())) && ok;
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "song_writer: %s\n", e.what());
        return 1;
    }
}
