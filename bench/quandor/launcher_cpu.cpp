/*
 * Runs the launcher as a child on a pseudo-terminal and reads its cost from /proc while it waits.
 * measureLauncher copies the parts to a scratch folder, starts a Launcher there, measures it at
 * its first question, types the answers and measures again during the song. Launcher follows the
 * child's progress by the text collected in screen_, and its measure method takes the difference
 * of two /proc readings. The terminal is read during each stretch too, so the child never stalls
 * on a full one.
 */
#include "launcher_cpu.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vector>

namespace quandor::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The CPU time of all the process's threads (its children not included),
// in nanoseconds as the scheduler counts it.
double cpuSecondsOf(pid_t pid) {
    // schedstat's first number is the thread's time on the CPU in nanoseconds. A thread that ends
    // before its file is read adds nothing.
    double total = 0;
    std::error_code failed;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", failed)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        if (in >> ns) total += ns / 1e9;
    }
    // -1 means that the thread list could not be opened; measure turns it into a stretch that is
    // not ok.
    return failed ? -1 : total;
}

double wakeUpsOf(pid_t pid) {
    // The kernel keeps these counts per thread, so they are summed. The name must stand at the
    // start of the line, which keeps nonvoluntary_ctxt_switches out, and its 24 characters are
    // skipped to reach the number.
    double total = 0;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atof(line.c_str() + 24);
    }
    return total;
}

class Launcher {
public:
    Launcher(const std::string& program, const std::string& folder, const std::vector<std::string>& environment) {
        termios settings{};
        ::cfmakeraw(&settings);
        // These replace what cfmakeraw left. ECHO is not among the local flags, so the terminal
        // starts without sending typed keys back into screen_.
        settings.c_iflag = ICRNL;
        settings.c_lflag = ICANON | ISIG | IEXTEN;
        settings.c_cflag = CS8 | CREAD;
        settings.c_cc[VINTR] = 0x03;
        winsize size{25, 80, 0, 0};
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, &settings, &size) != 0) return;
        // The given variables go in front of the inherited ones, so a lookup that takes the first
        // match finds them. envp points into these strings, so env must not change once envp is
        // built.
        std::vector<std::string> env(environment);
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(master_);
            ::login_tty(slave);
            // If this or the exec fails the child just ends; the parent notices when its read of
            // the terminal fails.
            if (::chdir(folder.c_str()) != 0) ::_exit(125);
            std::string path = program;
            char* argv[] = {path.data(), nullptr};
            ::execve(path.c_str(), argv, envp.data());
            ::_exit(126);
        }
        ::close(slave);
    }
    ~Launcher() {
        // The check matters: with pid_ still at -1, kill would signal every process it may reach.
        // The wait reaps the child so that no zombie stays behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }

    pid_t pid() const { return pid_; }
    void type(const char* bytes) { (void)!::write(master_, bytes, std::char_traits<char>::length(bytes)); }

    // Reads the screen (the parts draw on it and must not block) until done()
    // or the deadline.
    template <typename Done>
    bool readUntil(Clock::time_point deadline, Done done) {
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            pollfd fd{master_, POLLIN, 0};
            // Waits at most 20 ms at a time, so that done() and the deadline are looked at again
            // even when nothing is drawn.
            if (::poll(&fd, 1, 20) > 0) {
                char buffer[4096];
                ssize_t n = ::read(master_, buffer, sizeof buffer);
                // Nothing to read after a successful poll means that the child's side is closed,
                // so waiting longer is pointless.
                if (n <= 0) return false;
                screen_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return true;
    }
    // Searches all the output since the start, so text that was drawn before the call counts as
    // well.
    bool waitForScreen(const std::string& text) {
        return readUntil(Clock::now() + std::chrono::seconds(20),
                         [&] { return screen_.find(text) != std::string::npos; });
    }

    LauncherStretch measure(double seconds) {
        LauncherStretch stretch;
        double cpuBefore = cpuSecondsOf(pid_);
        double wakesBefore = wakeUpsOf(pid_);
        Clock::time_point start = Clock::now();
        // done() never holds here, so this reads for the whole stretch unless the terminal closes.
        // The length is taken from the clock afterwards and not assumed to be the one asked for.
        readUntil(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
                  [] { return false; });
        double cpuAfter = cpuSecondsOf(pid_);
        stretch.wakeUps = wakeUpsOf(pid_) - wakesBefore;
        stretch.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        stretch.cpuSeconds = cpuAfter - cpuBefore;
        stretch.ok = cpuBefore >= 0 && cpuAfter >= 0;
        return stretch;
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string screen_;
};

} // namespace

LauncherFigures measureLauncher(const std::string& quandor, const std::string& demo, double seconds) {
    LauncherFigures figures;
    std::string pattern = (std::filesystem::temp_directory_path() / "quandor-bench-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so pattern holds the real path from here on.
    if (!::mkdtemp(pattern.data())) {
        figures.error = "no scratch folder";
        return figures;
    }
    const std::filesystem::path folder = pattern;
    std::error_code failed;
    for (const char* name : {"part1.", "part2.", "part3.", "part4.", "part5.", "part6.", "part7.", "part8.", "part9.",
                             "part13.", "part10.", "part11.", "part12."})
        std::filesystem::copy_file(std::filesystem::path(demo) / name, folder / name, failed);
    if (failed) {
        figures.error = "the bundled production is not built in " + demo;
    } else {
        // The sound goes nowhere and nothing is traced: the figures are the
        // launcher's own work, not the sound system's.
        Launcher launcher(quandor, folder.string(),
                          {"QUANDOR_AUDIO=none", "QUANDOR_PART_SECONDS=" + std::to_string(seconds + 20)});
        if (launcher.pid() <= 0 || !launcher.waitForScreen("[Y/N]")) {
            figures.error = "the launcher did not ask its first question";
        } else {
            // Measured before the answer is typed, while the launcher still waits at the question.
            figures.atPrompt = launcher.measure(seconds);
            launcher.type("y");
            bool playing = launcher.waitForScreen("etc ...");
            if (playing) launcher.type("2");
            // The first part names itself once the first song has started.
            playing = playing && launcher.waitForScreen("part 1:");
            // Half a second of reading keeps the work of starting the song and the part out of the
            // measured stretch.
            if (playing) launcher.readUntil(Clock::now() + std::chrono::milliseconds(500), [] { return false; });
            if (playing) figures.playing = launcher.measure(seconds);
            else figures.error = "the first song did not start";
        }
    }
    // The launcher was killed and reaped at the end of the block above, so its working folder is
    // removed only after it is gone.
    std::filesystem::remove_all(folder, failed);
    return figures;
}

} // namespace quandor::bench
