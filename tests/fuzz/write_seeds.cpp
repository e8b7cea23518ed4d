// Writes one fuzzer's seeds into the folder given, one file each:
// "module" (the module fuzzer's) or "card" (the card-port fuzzer's).
#include "seed_card_programs.h"
#include "seed_modules.h"

#include <cstdio>
#include <fstream>
#include <string_view>
#include <utility>

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when it exists.
    if (argc != 3 || (std::string_view(argv[1]) != "module" && std::string_view(argv[1]) != "card")) {
        std::fprintf(stderr, "usage: write_fuzz_seeds module|card FOLDER\n");
        return 2;
    }
    auto seeds = std::string_view(argv[1]) == "card" ? quandor::seedCardPrograms() : quandor::seedModules();
    // The module fuzzer gets both lists in one folder, so a name used twice would overwrite the
    // earlier seed.
    if (std::string_view(argv[1]) == "module")
        for (auto& seed : quandor::trackerSeedModules()) seeds.push_back(std::move(seed));
    for (const auto& [name, bytes] : seeds) {
        const std::string path = std::string(argv[2]) + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A stream that failed to open stays failed through the write, so a folder that does not
        // exist ends here too; the folder is not created.
        if (!out) {
            std::fprintf(stderr, "write_fuzz_seeds: cannot write '%s'\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
