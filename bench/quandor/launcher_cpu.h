// What the built launcher costs while it waits: run on a pseudo-terminal at
// its first question, and while its first song plays (the part it runs
// meanwhile is a child and not counted), its own CPU time and its threads'
// wake-ups (voluntary context switches) over a stretch of seconds.
#pragma once

#include <string>

namespace quandor::bench {

struct LauncherStretch {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
    double wakeUps = 0; // voluntary context switches of all the launcher's threads
    double cpuShare() const { return seconds > 0 ? cpuSeconds / seconds : 0; }
    double wakeUpsPerSecond() const { return seconds > 0 ? wakeUps / seconds : 0; }
};

struct LauncherFigures {
    LauncherStretch atPrompt;
    LauncherStretch playing;
    std::string error;
};

// quandor: the launcher's program; demo: the folder with the bundled parts.
LauncherFigures measureLauncher(const std::string& quandor, const std::string& demo, double seconds);

} // namespace quandor::bench
