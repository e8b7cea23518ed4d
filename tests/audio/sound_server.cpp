/*
 * Runs a private PulseAudio server and the programs that talk to it as child processes, and
 * records what the server plays. Every process goes through spawn, and endProcess both kills and
 * reaps. SoundServer writes its configuration in its constructor; start then launches the server,
 * attaches a Recorder to the sink's monitor and opens the programs' socket last. The Recorder's
 * own thread moves bytes from parec's pipe into sample and block lists, which the test reads under
 * the same lock. A Child is driven separately, through its input pipe, signals and exit status.
 */
#include "sound_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quandor::testing {

namespace {

// Tries each directory of PATH in turn. With "/usr/bin:/bin" the first part ends at 8, the second
// starts at 9 and ends at 13, and at = 14 then ends the loop.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= rest.size()) {
        std::size_t end = rest.find(':', at);
        if (end == std::string::npos) end = rest.size();
        std::string candidate = rest.substr(at, end - at) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Starts a program with the given standard input and output (-1: /dev/null)
// and its standard error into errorPath. The child dies with the test
// (PR_SET_PDEATHSIG): a test killed at its time limit leaves no server behind.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int in, int out,
            const std::string& errorPath) {
    // exec wants writable char pointers, so the strings are copied. The arrays are built before
    // the fork because allocating memory in the child is not async-signal-safe.
    std::vector<std::string> args(arguments);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env(environment);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Close-on-exec keeps these descriptors out of the started program; the copies dup2 makes on
    // 0, 1 and 2 do not carry the flag and stay open.
    int error = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Taken before the fork, so the child can compare it with its own idea of the parent.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test died before prctl took effect, no death signal would ever come. The child
        // then already has another parent and leaves by itself.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(in >= 0 ? in : nothing, 0);
        ::dup2(out >= 0 ? out : nothing, 1);
        ::dup2(error >= 0 ? error : nothing, 2);
        // Default signal handling and an empty mask, whatever the test runner set.
        for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
        // Ignored signals and the blocked mask both survive exec. Without this reset, a program
        // could start deaf to the very signal a test sends it.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The child holds its own copies by now, so the parent closes its ends on success and on a
    // failed fork alike.
    if (error >= 0) ::close(error);
    if (nothing >= 0) ::close(nothing);
    return pid;
}

// Folds a wait status into one number: exit(3) gives 3, and death by SIGKILL (9) gives 128 + 9 =
// 137. A 127 can also come from spawn's child when exec failed.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

void endProcess(pid_t pid) {
    // The guard matters: kill with -1 would signal every process the user may signal, and with 0
    // the test's own process group.
    if (pid <= 0) return;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGKILL);
    int status = 0;
    // Reaps the process so that no zombie stays, starting again when a signal interrupts the wait.
    // On return the process is gone and its descriptors are closed.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

} // namespace

Child::Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
             const std::string& errorPath, int outFd) {
    int pipeFds[2];
    // Without a pipe nothing is started: pid_ stays -1 and started() is false. Close-on-exec keeps
    // the write end out of other programs, so that closing input_ really gives this child end of
    // file.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    pid_ = spawn(arguments, environment, pipeFds[0], outFd, errorPath);
    ::close(pipeFds[0]);
    input_ = pipeFds[1];
}

Child::~Child() {
    if (input_ >= 0) ::close(input_);
    // A status_ of 0 or more means the process was already reaped. Its pid may belong to another
    // process by then, so it must not be signalled.
    if (pid_ > 0 && status_ < 0) endProcess(pid_);
}

// The members start at -1, so the swap in the assignment leaves the source empty and its
// destructor with nothing to end.
Child::Child(Child&& other) noexcept { *this = std::move(other); }

// Swapping hands the process this object held to other, whose destructor later ends it.
Child& Child::operator=(Child&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(input_, other.input_);
    std::swap(status_, other.status_);
    return *this;
}

void Child::type(const std::string& text) {
    if (input_ >= 0) (void)!::write(input_, text.data(), text.size());
}

void Child::signal(int number) {
    if (pid_ > 0 && status_ < 0) ::kill(pid_, number);
}

// Polls without blocking, and reaps the child the first time it is found to have ended. The exit
// code is kept in status_ because a second waitpid could not fetch it again.
bool Child::running() {
    if (pid_ <= 0 || status_ >= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = exitCodeOf(status);
        return false;
    }
    return true;
}

// Asks running() at least once, even with a wait of zero, so a child that has already ended still
// yields its code. At the time limit status_ is still -1, and the child is left running.
int Child::wait(std::chrono::milliseconds wait) {
    auto until = SteadyClock::now() + wait;
    while (running() && SteadyClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return status_;
}

Recorder::Recorder(const std::vector<std::string>& environment, const std::string& source,
                   const std::string& errorPath) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    std::vector<std::string> arguments{
        "parec", "-d", source, "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=5", "--raw"};
    // The recorder is the rig, not the program under test: where the system
    // allows, it runs in real time, so that with every core busy it still
    // takes the monitor's blocks before the server drops them.
    if (::system("chrt -f 10 true > /dev/null 2>&1") == 0) arguments.insert(arguments.begin(), {"chrt", "-f", "10"});
    // The parent must close its write end right after this. Otherwise the read in readAll would
    // never see end of file once parec dies, and stop() would hang in join.
    pid_ = spawn(arguments, environment, -1, pipeFds[1], errorPath);
    ::close(pipeFds[1]);
    output_ = pipeFds[0];
    // Started last, since the thread uses output_ as soon as it runs.
    reader_ = std::thread([this] { readAll(); });
}

Recorder::~Recorder() { stop(); }

// The order is fixed: ending parec closes the pipe's last write end, readAll then drains what is
// left and returns, and only after the join is the descriptor closed. Each step resets or tests
// its member, so a second call does nothing.
void Recorder::stop() {
    if (pid_ > 0) {
        endProcess(pid_);
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

// Runs on reader_ until end of file or a read error. A read may stop in the middle of a frame, so
// the odd bytes wait in partial_ for the next one.
void Recorder::readAll() {
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // Stamped before taking the lock, so that a test copying the samples does not delay the
        // arrival time.
        auto now = SteadyClock::now();
        std::lock_guard guard(lock_);
        partial_.insert(partial_.end(), buffer, buffer + n);
        // A frame is 4 bytes, two 16-bit channels. With 10 bytes pending, 2 frames (8 bytes) are
        // moved and 2 bytes stay. If samples_ held 6 values, first is 3 and the copy starts at
        // value 6.
        std::size_t whole = partial_.size() / 4;
        if (whole == 0) continue;
        std::size_t first = samples_.size() / 2;
        samples_.resize(samples_.size() + 2 * whole);
        std::memcpy(samples_.data() + 2 * first, partial_.data(), whole * 4);
        partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(whole * 4));
        blocks_.push_back({first, whole, now});
    }
}

bool Recorder::waitForFrames(std::size_t frames, std::chrono::milliseconds wait) {
    auto until = SteadyClock::now() + wait;
    while (SteadyClock::now() < until) {
        if (this->frames() >= frames) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Checked once more, since frames may have come during the last sleep.
    return this->frames() >= frames;
}

// Returns a copy, as the reader thread may still be appending. Each getter locks separately, so
// blocks() called after samples() can describe frames the earlier copy lacks.
std::vector<std::int16_t> Recorder::samples() const {
    std::lock_guard guard(lock_);
    return samples_;
}

std::vector<Recorder::Block> Recorder::blocks() const {
    std::lock_guard guard(lock_);
    return blocks_;
}

std::size_t Recorder::frames() const {
    std::lock_guard guard(lock_);
    return samples_.size() / 2;
}

// Blocks are contiguous and in frame order, so the one before the first that starts later is the
// candidate. With blocks 0 to 99 and 100 to 149, frame 120 gives the second block's time, and
// frame 150 gives max because it has not arrived.
SteadyClock::time_point Recorder::arrivalOf(std::size_t frame) const {
    std::lock_guard guard(lock_);
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), frame,
                               [](std::size_t f, const Block& b) { return f < b.firstFrame; });
    if (it == blocks_.begin()) return SteadyClock::time_point::max();
    --it;
    if (frame >= it->firstFrame + it->frames) return SteadyClock::time_point::max();
    return it->arrived;
}

// pactl is needed too: start() uses it to probe the server and to load the second socket.
bool SoundServer::available() { return onPath("pulseaudio") && onPath("parec") && onPath("pactl"); }

SoundServer::SoundServer() {
    char pattern[] = "/tmp/quandor-pulse-XXXXXX";
    if (::mkdtemp(pattern)) folder_ = pattern;
    std::filesystem::create_directories(folder_ + "/runtime");
    std::filesystem::create_directories(folder_ + "/state");
    std::filesystem::permissions(folder_ + "/runtime", std::filesystem::perms::owner_all);
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before any server reads it. It opens only the rig's socket; start() adds the other.
    std::ofstream(folder_ + "/server.pa")
        << "load-module module-null-sink sink_name=quandor rate=48000 channels=2 "
           "format=s16le\n"
        << "load-module module-native-protocol-unix socket=" << folder_ << "/rig auth-anonymous=1\n"
        << "set-default-sink quandor\n";
    // Without autospawn, a client that finds this server killed does not launch one of its own.
    std::ofstream(folder_ + "/client.conf") << "autospawn = no\n";
    // Scheduled as a desktop's server is (PulseAudio's defaults, stated here
    // so that the system's own daemon.conf does not change them): its
    // threads real-time at level 5 where the system allows it, nice -11 else.
    std::filesystem::create_directories(folder_ + "/config/pulse");
    std::ofstream(folder_ + "/config/pulse/daemon.conf") << "high-priority = yes\nnice-level = -11\n"
                                                            "realtime-scheduling = yes\nrealtime-priority = 5\n";
}

// The recorder goes before its server, and the folder last, when neither process can write there
// any more.
SoundServer::~SoundServer() {
    recorder_.reset();
    kill();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> SoundServer::environment(const std::vector<std::string>& extra) const {
    return environmentFor(false, extra);
}

std::vector<std::string> SoundServer::environmentFor(bool rig, const std::vector<std::string>& extra) const {
    static const char* replaced[] = {
        "PULSE_SERVER=", "PULSE_RUNTIME_PATH=",       "PULSE_STATE_PATH=", "PULSE_CLIENTCONFIG=",
        "HOME=",         "XDG_RUNTIME_DIR=",          "XDG_CONFIG_HOME=",  "PULSE_SINK=",
        "PULSE_SOURCE=", "DBUS_SESSION_BUS_ADDRESS=", "SDL_AUDIODRIVER=",  "LSAN_OPTIONS="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool drop = false;
        // Each name includes its '=', so "HOME=" drops HOME but not a longer name that begins the
        // same way.
        for (const char* name : replaced) drop = drop || entry.rfind(name, 0) == 0;
        if (!drop) env.push_back(entry);
    }
    env.push_back("PULSE_SERVER=unix:" + folder_ + (rig ? "/rig" : "/native"));
    env.push_back("PULSE_RUNTIME_PATH=" + folder_ + "/runtime");
    env.push_back("PULSE_STATE_PATH=" + folder_ + "/state");
    env.push_back("PULSE_CLIENTCONFIG=" + folder_ + "/client.conf");
    env.push_back("HOME=" + folder_);
    env.push_back("XDG_RUNTIME_DIR=" + folder_ + "/runtime");
    env.push_back("XDG_CONFIG_HOME=" + folder_ + "/config");
#ifdef QUANDOR_SOUND_SUPPRESSIONS
    // In a sanitizer build the programs run here meet libpulse's own leaks.
    env.push_back(std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") + QUANDOR_SOUND_SUPPRESSIONS);
#endif
    // An extra entry takes the place of one of the same name.
    for (const std::string& entry : extra) {
        // Entries must have the form NAME=value, since the name is cut just after the '='. For
        // "PULSE_SINK=x" it is "PULSE_SINK=".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(entry);
    }
    return env;
}

bool SoundServer::start(std::string& error) {
    if (folder_.empty()) {
        error = "no scratch folder";
        return false;
    }
    // A server ended by SIGKILL leaves its socket files behind. They must go first, or the wait
    // below would take an old one for the new server's.
    std::filesystem::remove(folder_ + "/native");
    std::filesystem::remove(folder_ + "/rig");
    // Numbers the log file, so that a restart keeps the earlier log and log() reads the latest.
    ++starts_;
    pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
                  "--log-target=stderr", "--high-priority=yes", "--realtime=yes", "-F", folder_ + "/server.pa"},
                 environment(), -1, -1, folder_ + "/server-" + std::to_string(starts_) + ".log");
    if (pid_ <= 0) {
        error = "pulseaudio did not start";
        return false;
    }
    auto until = SteadyClock::now() + std::chrono::seconds(5);
    bool answered = false;
    while (!answered && SteadyClock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!std::filesystem::exists(folder_ + "/rig")) continue;
        // The socket file alone does not prove that the server answers, so a real client has to
        // exit with 0. It uses the rig's socket, the only one open at this point.
        pid_t probe = spawn({"pactl", "info"}, environmentFor(true), -1, -1, "/dev/null");
        int status = 0;
        if (probe > 0 && ::waitpid(probe, &status, 0) == probe && exitCodeOf(status) == 0) answered = true;
    }
    if (!answered) {
        // The message is put together before kill(), with whatever the server has logged so far.
        error = "pulseaudio did not answer within 5 s: " + log();
        kill();
        return false;
    }
    // A null sink with nobody asking for a short latency renders in blocks
    // of up to two seconds, and after such a block it takes two seconds at
    // once from whoever plays. So the recorder comes first, on the rig's own
    // socket; once its first block is in, the sink runs at the recorder's
    // 5 ms, and only then does the socket for the programs under test open.
    recorder_ = std::make_unique<Recorder>(environmentFor(true), "quandor.monitor", folder_ + "/parec.log");
    if (!recorder_->waitForFrames(1, std::chrono::milliseconds(4000))) {
        error = "the null sink's monitor gave nothing within 4 s: " + log();
        return false;
    }
    pid_t load = spawn(
        {"pactl", "load-module", "module-native-protocol-unix", "socket=" + folder_ + "/native", "auth-anonymous=1"},
        environmentFor(true), -1, -1, "/dev/null");
    int status = 0;
    // Waiting for pactl to exit with 0 means the module is loaded, so programs can connect as soon
    // as start() returns.
    if (load <= 0 || ::waitpid(load, &status, 0) != load || exitCodeOf(status) != 0) {
        error = "the programs' socket did not open: " + log();
        return false;
    }
    opened_ = SteadyClock::now();
    return true;
}

// Leaves the recorder and folder in place, so samples and log can still be read afterwards. With
// pid_ at -1, pause() and resume() do nothing.
void SoundServer::kill() {
    if (pid_ > 0) {
        endProcess(pid_);
        pid_ = -1;
    }
}

void SoundServer::pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void SoundServer::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

// Reads the log of the latest start; before the first one there is no such file and the result is
// empty.
std::string SoundServer::log() const {
    std::ifstream in(folder_ + "/server-" + std::to_string(starts_) + ".log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace quandor::testing
