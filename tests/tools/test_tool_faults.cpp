// quandor-player against the inputs that used to get past it: numbers out of
// range, signals during a render, names that hold escape sequences, cut
// files, unknown forms, full disks.
#include "support/video_probe.h"
#include "tools/tool_fixture.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the player tool as a child process and checks what a user would see: the exit code,
// standard error, standard output and the files left behind. Most tests write a module into a
// scratch directory, run one command to its end and compare the result. The signal tests instead
// start a render in the background, poll its output file until enough is written, send the signal,
// and only then wait for the exit code and read the file. That order matters, because the output
// is final only once the child has been reaped.
extern char** environ;

namespace quandor {
namespace {

using namespace testing;

// Caps the size of any file this process and its children write, so that a
// build that takes a bad length renders into a wall, not across the disk.
class FileSizeCap {
public:
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges. Children inherit both the limit and the ignored signal across
    // exec, which is how the cap reaches the tool.
    explicit FileSizeCap(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit capped = saved_;
        // A soft limit above the hard one would be refused, so the smaller of the two is taken.
        capped.rlim_cur = std::min(bytes, saved_.rlim_max);
        ::setrlimit(RLIMIT_FSIZE, &capped);
        ::signal(SIGXFSZ, SIG_IGN); // a write past the cap fails instead of killing the writer
    }
    // The signal returns to its default action, not to a saved handler, so two caps must not
    // overlap: the inner one's end would undo the outer one's signal setting.
    ~FileSizeCap() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit saved_{};
};

TEST(PlayerToolOptions, NumbersOutOfRangeAreUsageErrors) {
    FileSizeCap cap(64u << 20);
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(1)));
    const std::string out = scratch.file("out.wav");
    struct Case {
        std::vector<std::string> arguments;
        std::string error; // the start of standard error
    };
    // Puts the options after a complete render command, so the option under test is the only thing
    // that can be wrong with it.
    auto render = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments{"render", module, "-o", out};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    };
    // These openings stop after the opening quote; each case adds its value and the closing quote,
    // which proves that the message repeats what was typed.
    const std::string seconds = "quandor-player: --seconds: '";
    const std::string interrupts = "quandor-player: --interrupts: '";
    // For most options one case spells out the whole message and the rest stop after the quoted
    // value. 18446744073709551617 is 2^64 + 1, which would wrap to a valid 1 in 64 bits. "2s" has
    // a number in front and junk behind. Some pairs are fine alone and refused together: 1000 +
    // 300 = 1300 seconds, past the limit of 1200.
    const Case cases[] = {
        {render({"--seconds", "nan"}), seconds + "nan' is not a number of seconds above 0 and at most 1200\n"},
        {render({"--seconds", "inf"}), seconds + "inf'"},
        {render({"--seconds", "-1"}), seconds + "-1'"},
        {render({"--seconds", "0"}), seconds + "0'"},
        {render({"--seconds", "1200.5"}), seconds + "1200.5'"},
        {render({"--seconds", "1e308"}), seconds + "1e308'"},
        {render({"--seconds", "2s"}), seconds + "2s'"},
        {render({"--loops", "0"}), "quandor-player: --loops: '0' is not a whole number of passes from 1 to 100\n"},
        {render({"--loops", "101"}), "quandor-player: --loops: '101'"},
        {render({"--loops", "-1"}), "quandor-player: --loops: '-1'"},
        {render({"--loops", "1.5"}), "quandor-player: --loops: '1.5'"},
        {render({"--loops", "2", "--seconds", "3"}), "quandor-player: --"},
        {render({"--fade", "nan"}),
         "quandor-player: --fade: 'nan' is not a number of seconds above 0 and at most 60\n"},
        {render({"--fade", "-3"}), "quandor-player: --fade: '-3'"},
        {render({"--fade", "61"}), "quandor-player: --fade: '61'"},
        {{"trace", module, "--interrupts", "-1"},
         interrupts + "-1' is not a whole number of interrupts from 1 to 1200000\n"},
        {{"trace", module, "--interrupts", "0"}, interrupts + "0'"},
        {{"trace", module, "--interrupts", "1200001"}, interrupts + "1200001'"},
        {{"trace", module, "--interrupts", "100000000"}, interrupts + "100000000'"},
        {{"trace", module, "--interrupts", "18446744073709551617"}, interrupts + "18446744073709551617'"},
        {{"trace", module, "--interrupts", "nan"}, interrupts + "nan'"},
        {{"trace", module, "--interrupts", "1e3"}, interrupts + "1e3'"},
        {render({"--start", "-1"}), "quandor-player: --start: '-1' is not a number of seconds from 0 and below 1200\n"},
        {render({"--start", "1200"}), "quandor-player: --start: '1200'"},
        {render({"--start", "nan"}), "quandor-player: --start: 'nan'"},
        {render({"--start", "1000", "--seconds", "300"}),
         "quandor-player: --start 1000 with --seconds 300 runs past the 20-minute limit\n"},
        {render({"--stereo", "101"}), "quandor-player: --stereo: "},
        {render({"--stereo", "-10"}), "quandor-player: --stereo: "},
        {render({"--stereo", "50.5"}), "quandor-player: --stereo: "},
        {{"play", module, "--stereo", "200"}, "quandor-player: --stereo: "},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        ToolRun run = scratch.run(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        // Compares only as many characters as the case gives; a shorter standard error simply
        // fails to match.
        EXPECT_EQ(run.err.substr(0, c.error.size()), c.error);
        EXPECT_EQ(run.out, "");
        // All cases share one output path and nothing removes it in between, so a case that does
        // write makes the later ones fail here too.
        EXPECT_FALSE(std::filesystem::exists(out)) << "nothing is written before the check";
    }

    // The ends of the ranges are taken.
    EXPECT_EQ(scratch.run({"trace", module, "--interrupts", "1"}).exitCode, 0);
    EXPECT_EQ(scratch.run(render({"--seconds", "0.5", "--start", "0", "--stereo", "0"})).exitCode, 0);
    // Clears the first render's file so that the next one starts without an existing output.
    std::filesystem::remove(out);
    // Takes the top of the fade range with a render far shorter than the fade, so a fade longer
    // than the sound must be accepted as well.
    ToolRun taken = scratch.run(render({"--seconds", "0.001", "--fade", "60"}));
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
}

// A render running in the background, its standard error in a file.
class BackgroundRun {
public:
    // The tool's path goes in first because it serves both as argv[0] and as the file to execute;
    // posix_spawn does not search PATH. The error file has a fixed name, so two runs alive in one
    // scratch directory would overwrite each other's messages.
    BackgroundRun(const Scratch& scratch, std::vector<std::string> arguments) : errPath_(scratch.file(".bgerr")) {
        arguments.insert(arguments.begin(), toolPath());
        std::vector<char*> argv;
        // These pointers lead into the strings of arguments, so the vector must not change from
        // here until the spawn. The child gets its own copy, and the locals may go when the
        // constructor returns.
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn returns an error number and may leave the pid unspecified on failure; -1
        // lets callers test for it through pid().
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundRun() {
        // Reached with a live child when an ASSERT leaves the test early. The status check keeps a
        // child already reaped by ended() from being signalled, since its pid may belong to
        // another process by then.
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // True once it has ended by itself; wait() then gives its exit code.
    bool ended() {
        // With WNOHANG, waitpid gives 0 while the child runs, and the status stays -1. Success
        // reaps the child, which works only once, so the status is kept for wait().
        if (status_ < 0 && pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) != pid_) status_ = -1;
        return status_ >= 0;
    }
    // Needs a successful spawn: with a pid of -1, waitpid would wait for any child. A tool that
    // exits with 130 and one killed by SIGINT (128 + 2) give the same number, so the signal tests
    // also check the message.
    int wait() {
        if (status_ < 0) ::waitpid(pid_, &status_, 0);
        pid_ = -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    std::string err() const { return slurp(errPath_); }

private:
    // Above 0 from a successful spawn until wait(), -1 otherwise.
    pid_t pid_ = -1;
    // The raw status from waitpid, or -1 while the child has not been reaped.
    int status_ = -1;
    std::string errPath_;
};

// Starts at the highest byte and shifts down to the lowest: 24 08 00 00 in hex gives 0x0824, or
// 2084. The cast stops bytes from 0x80 up being sign-extended. The caller must make sure that four
// bytes exist from at onwards.
std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Waits (up to 30 s) until the running render has written at least bytes
// to out, or has ended.
void waitUntilWritten(BackgroundRun& render, const std::string& out, std::uintmax_t bytes) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A file not yet created counts as empty. On an error file_size returns the largest possible
    // value, which would otherwise end the wait at once.
    auto written = [&] {
        std::error_code missing;
        auto size = std::filesystem::file_size(out, missing);
        return missing ? 0 : size;
    };
    // The loop ends for any of three reasons and does not say which, so callers check ended() and
    // the file themselves.
    while (written() < bytes && !render.ended() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST(PlayerToolRender, ASignalLeavesAFinishedFileWithWhatWasRendered) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(2)));
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string out = scratch.file("long" + std::to_string(signal) + ".wav");
        // 100 passes of 15 s: cut at 20 minutes, far more than the time it takes to send the signal.
        BackgroundRun render(scratch, {"render", module, "-o", out, "--loops", "100", "--rate", "48000"});
        ASSERT_GT(render.pid(), 0);
        waitUntilWritten(render, out, 1u << 20);
        // Besides failing clearly, this keeps the signal from going to a pid that has already been
        // reaped.
        ASSERT_FALSE(render.ended()) << "the render ended before the signal: " << render.err();
        ::kill(render.pid(), signal);
        EXPECT_EQ(render.wait(), 128 + signal);
        EXPECT_TRUE(contains(render.err(), out + ": stopped by a signal after ")) << render.err();

        const std::string bytes = slurp(out);
        // Also guards the fixed header offsets read below.
        ASSERT_GT(bytes.size(), 1u << 20);
        // At 48,000 frames a second and 4 bytes a frame, 20 minutes would be 230,400,000 bytes,
        // above this bound of 209,715,200. A smaller file therefore did stop early.
        ASSERT_LT(bytes.size(), 200u << 20) << "stopped well before the 20 minutes";
        // The RIFF size leaves out its own first 8 bytes and the data size the 44-byte header.
        // Both match the real length only if the header was filled in after the signal.
        EXPECT_EQ(littleEndian32(bytes, 4), bytes.size() - 8) << "RIFF size";
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(littleEndian32(bytes, 40), bytes.size() - 44) << "data size";
        WavFacts wav = readWav(out);
        EXPECT_EQ(wav.frames, (bytes.size() - 44) / 4);
        // Correct sizes could still describe silence; the peak shows that music was written.
        EXPECT_GT(wav.peak, 1000);
    }
}

// A video render stopped by SIGTERM: the file is finished on the way out
// and plays up to there, in either container.
TEST(PlayerToolRender, ASignalLeavesAVideoThatPlays) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(2)));
    for (const char* name : {"long.mkv", "long.mp4"}) {
        SCOPED_TRACE(name);
        const std::string out = scratch.file(name);
        BackgroundRun render(scratch, {"render", module, "-o", out, "--loops", "100"});
        ASSERT_GT(render.pid(), 0);
        // Waits for 256 KiB, so that there is something to decode after the cut.
        waitUntilWritten(render, out, 256u << 10);
        ASSERT_FALSE(render.ended()) << "the render ended before the signal: " << render.err();
        ::kill(render.pid(), SIGTERM);
        EXPECT_EQ(render.wait(), 128 + SIGTERM);
        EXPECT_TRUE(contains(render.err(), out + ": stopped by a signal after ")) << render.err();
        EXPECT_EQ(decodeErrors(out), "");
        EXPECT_GT(videoDuration(out), 0.5);
    }
}

TEST(PlayerToolInfo, NamesFromTheFileReachTheTerminalEscaped) {
    Scratch scratch;
    ModuleDescription module = song(1);
    module.title = "\x1b]0;owned\x07title";
    // The literal is split because a hex escape takes every hex digit that follows, and "31" would
    // join it. 0x9b is the one-byte form of ESC [, and is not valid UTF-8 by itself.
    module.samples[0].name = "\x1b[2Jlead\x9b"
                             "31m";
    // Its accented letters also use bytes from 0x80 up, so escaping every high byte would pass the
    // checks on 0x9b and fail here.
    module.samples[1].name = "été";
    const std::string path = scratch.write("song\x1b[31m.mod", writeModule(module));
    const std::string shownPath = scratch.file("song\\x1b[31m.mod");

    ToolRun text = scratch.run({"info", path});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // Catches control bytes below 0x20 only; 0x9b would pass, and the check on the first sample's
    // name covers it.
    for (char c : text.out)
        ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << "a control byte reached the terminal:\n"
                                                                        << text.out;
    auto shown = lines(text.out);
    EXPECT_EQ(shown[0], "file         " + shownPath);
    EXPECT_EQ(shown[1], "title        \"\\x1b]0;owned\\x07title\"");
    EXPECT_TRUE(contains(text.out, "   1  \\x1b[2Jlead\\x9b31m")) << text.out;
    EXPECT_TRUE(contains(text.out, "   2  été ")) << "UTF-8 stays as it is\n" << text.out;

    ToolRun json = scratch.run({"info", path, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(contains(json.out, "\"file\": \"" + scratch.file("song\\u001b[31m.mod") + "\"")) << json.out;
    EXPECT_TRUE(contains(json.out, "\"title\": \"\\u001b]0;owned\\u0007title\"")) << json.out;

    // Messages that name the file are made printable too.
    const std::string missing = scratch.file("gone\x1b]2;x\x07.mod");
    ToolRun error = scratch.run({"info", missing});
    EXPECT_EQ(error.exitCode, 2);
    EXPECT_EQ(error.err, "quandor-player: " + scratch.file("gone\\x1b]2;x\\x07.mod") + ": No such file or directory\n");
    ToolRun word = scratch.run({"\x1b[2J"});
    // rfind with position 0 matches only at the start, so this tests how the message begins.
    EXPECT_EQ(word.err.rfind("quandor-player: '\\x1b[2J' is not a command", 0), 0u) << word.err;
}

TEST(PlayerToolInfo, TruncatedModulesSayWhatIsMissing) {
    // song(2): a 1,084-byte header, 2,048 bytes of patterns, 1,000 + 512 of samples.
    const auto whole = writeModule(song(2));
    ASSERT_EQ(whole.size(), 1084u + 2048 + 1512);
    struct Case {
        const char* name;
        std::size_t size;
        std::uint64_t patterns, samples;
    };
    // Missing bytes are counted per section: a cut 1,000 bytes into the patterns leaves 2,048 -
    // 1,000 = 1,048 of them missing and all 1,512 of samples. A cut 100 bytes into the samples
    // leaves 1,412 missing, and the notice still names the patterns, with 0.
    const Case cases[] = {
        {"header only", 1084, 2048, 1512},
        {"in the patterns", 1084 + 1000, 1048, 1512},
        {"in the samples", 1084 + 2048 + 100, 0, 1412},
        {"last byte", whole.size() - 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string path = scratch.write(
            "cut.mod", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(c.size)));
        const std::string notice = "quandor-player: " + path + ": the file ends early: " + std::to_string(c.patterns) +
                                   " bytes of patterns and " + std::to_string(c.samples) +
                                   " bytes of samples are missing (played as silence)\n";
        ToolRun info = scratch.run({"info", path, "--player", "launcher"});
        EXPECT_EQ(info.exitCode, 0) << "the loader still takes it";
        // An exact match, so the notice must appear once and with nothing else beside it.
        EXPECT_EQ(info.err, notice);
        ToolRun render =
            scratch.run({"render", path, "-o", scratch.file("cut.wav"), "--seconds", "0.1", "--player", "launcher"});
        EXPECT_EQ(render.exitCode, 0);
        EXPECT_EQ(render.err, notice);
    }
    Scratch scratch;
    const std::string path = scratch.write("whole.mod", whole);
    EXPECT_EQ(scratch.run({"info", path, "--player", "launcher"}).err, "") << "a whole file gets no notice";
}

// The launcher's player takes five signatures and names any other it meets;
// the tracker player takes those forms, its reader the judge.
TEST(PlayerToolInfo, FormsThisPlayerDoesNotTakeAreNamed) {
    const struct {
        const char* signature;
        int channels;
    } forms[] = {{"M!K!", 4}, {"4CHN", 4}, {"CD81", 8}, {"FLT8", 8}, {"16CH", 16}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.signature);
        Scratch scratch;
        const std::string path = scratch.write("other.mod", writeModule(song(2, form.signature, form.channels)));
        for (const char* command : {"info", "play"}) {
            // The dummy audio driver lets play run on a machine without a sound device.
            ToolRun run = scratch.run({command, path, "--player", "launcher"}, {"SDL_AUDIODRIVER=dummy"});
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.err, "quandor-player: " + path + ": signature \"" + form.signature +
                                   "\" is not one this player takes (M.K., FLT4, 6CHN, 8CHN, OCTA)\n");
        }
        ToolRun tracker = scratch.run({"info", path, "--player", "tracker"});
        EXPECT_EQ(tracker.exitCode, 0) << tracker.err;
        // The line breaks on both sides pin the whole line, so the count cannot match as part of a
        // longer number.
        EXPECT_TRUE(contains(tracker.out, "\nchannels     " + std::to_string(form.channels) + "\n")) << tracker.out;
    }
}

TEST(PlayerToolRender, AFullDiskIsTheEncodersFailure) {
    Scratch scratch;
    const std::string module = scratch.write("song.mod", writeModule(song(1)));
    for (const char* name : {"full.flac", "full.wav", "full.mkv"}) {
        SCOPED_TRACE(name);
        const std::string out = scratch.file(name);
        // /dev/full opens normally and fails each write with "No space left on device". The link
        // gives it a name with the wanted extension.
        std::filesystem::create_symlink("/dev/full", out);
        // The link means the output name already exists, hence --force.
        ToolRun run = scratch.run({"render", module, "-o", out, "--force", "--seconds", "1"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("quandor-player: " + out + ": ", 0), 0u) << run.err;
        EXPECT_TRUE(contains(run.err, "No space left on device")) << run.err;
        // The failure lies in writing, so the message must not put it on the decoder.
        EXPECT_FALSE(contains(run.err, "decoder")) << run.err;
    }
}

} // namespace
} // namespace quandor
