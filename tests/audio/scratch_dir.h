// A fresh directory for one test, removed with its files afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quandor::testing {

// Makes a uniquely named directory under the system's temporary path and removes it, contents
// included, on destruction. If creation fails, path_ stays empty and nothing is removed; copying
// is barred so that one object owns each directory.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quandor-audio-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace quandor::testing
