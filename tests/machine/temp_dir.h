// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace quandor::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quandor-machine-XXXXXX").string();
        // mkdtemp fills in the X's in place, so pattern then holds the real name. On failure path_
        // stays empty and the destructor removes nothing.
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string{};
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

    std::string write(const std::string& name, const std::string& contents, mode_t mode = 0644) const {
        std::string file = path_ + "/" + name;
        // The temporary stream closes at the end of this statement, so a script is not still open
        // for writing when a test executes it.
        std::ofstream(file, std::ios::binary) << contents;
        ::chmod(file.c_str(), mode);
        return file;
    }

private:
    std::string path_;
};

} // namespace quandor::testing
