// quandor-test-song NAME PATH: writes one of the check songs for the scripts.
#include "integration/songs.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    quandor::ModuleDescription song;
    // The count is tested first, so argv[1] is read only when both arguments are there.
    if (argc != 3 || !quandor::integration::songNamed(argv[1], song)) {
        std::fprintf(stderr, "usage: quandor-test-song busy4|busy8|steady PATH\n");
        return 2;
    }
    std::vector<std::uint8_t> bytes = quandor::writeModule(song);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first so that it runs even after a short write; it also flushes the buffer, so
    // a full disk may show only here.
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
