// Runs the built quandor-player (found through QUANDOR_BUILD_DIR) with its
// output collected.
#pragma once

#include "support/program_run.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace quandor::testing {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file of the build tree: the tools, the bundled production in demo/.
inline std::string builtFile(const std::string& relative) {
    const char* dir = std::getenv("QUANDOR_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/" + relative;
}

inline std::string toolPath() { return builtFile("quandor-player"); }

// One of the bundled songs (part10., part11., part12.) as the build writes it.
inline std::string bundledSong(const std::string& name) { return builtFile("demo/" + name); }

inline std::string slurp(const std::string& path) { return readFile(path); }

// In the folder `scratch`, its standard output and error into files there;
// extraEnvironment: "NAME=value" entries added to
// the test's environment; input: the file read as standard input. A run that
// hangs is killed after two minutes (exit code 128 + 9), so that a fault
// cannot outlive the test.
inline ToolRun runTool(const std::string& scratch, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& extraEnvironment = {}, const std::string& input = "/dev/null") {
    std::vector<std::string> argv{toolPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Its output into files, as a user's redirection would give it.
    ProgramOptions options;
    options.folder = scratch;
    options.environment = extraEnvironment;
    options.input = input;
    options.deadline = std::chrono::seconds(120);
    options.outputFile = scratch + "/.stdout";
    options.errorFile = scratch + "/.stderr";
    const ProgramRun run = runProgram(argv, options);
    return {run.exitCode, run.out, run.err};
}

} // namespace quandor::testing
