// A memory stream that a TraceRecorder (or anything writing a FILE*) fills,
// read back as lines.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace quandor::testing {

class TraceCapture {
public:
    TraceCapture() : file_(open_memstream(&buffer_, &size_)) {}
    ~TraceCapture() {
        std::fclose(file_);
        std::free(buffer_);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::FILE* file() { return file_; }

    std::vector<std::string> lines() {
        std::fflush(file_);
        std::vector<std::string> result;
        std::istringstream in(std::string(buffer_, size_));
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

} // namespace quandor::testing
