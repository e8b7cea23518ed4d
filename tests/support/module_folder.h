// For the checks over a folder of real modules (the one QUANDOR_MODULE_FOLDER
// names): its files, sorted, and a file's bytes.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quandor::testing {

// The regular files of the folder, sorted by path: those whose extension is
// the one given (in any case), or all of them for none.
inline std::vector<std::filesystem::path> folderFiles(const char* folder, std::string_view extension = {}) {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() &&
            (extension.empty() || lower(entry.path().extension().string()) == lower(std::string(extension))))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

inline std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace quandor::testing
