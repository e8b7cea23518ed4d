// Writes the seed modules into the folder given, one file each.
#include "seed_modules.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_fuzz_seeds FOLDER\n");
        return 2;
    }
    for (const auto& [name, bytes] : quandor::seedModules()) {
        const std::string path = std::string(argv[1]) + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "write_fuzz_seeds: cannot write '%s'\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
