// The built launcher on a pseudo-terminal: the prompts' bytes, the keys that
// end it, the parts it runs and the card traffic it makes, parts that fail in
// every way a program can, and the signals that end it.
#include "launcher_rig.h"
#include "module_writer/module_writer.h"
#include "pty_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quandor {
namespace {

using testing::Input;
using testing::QuandorSession;
using testing::TempDir;

const std::string opening = openingText;
const std::string prompt = portPrompt;

// The ten parts as scripts that note their name, and the three songs.
struct Production {
    Production() {
        // The first part of each song takes a moment, so that the timer
        // interrupts while it runs.
        for (const auto& name : partNames)
            part(name, name == "part1." || name == "part5." || name == "part6." ? "sleep 0.1\n" : "");
        folder.write("part10.", writeModule(smallSong(4)));
        folder.write("part11.", writeModule(smallSong(6)));
        folder.write("part12.", writeModule(smallSong(8)));
    }
    // A part that notes its name, then runs body.
    void part(const std::string& name, const std::string& body) const {
        folder.write(name, "#!/bin/sh\necho " + name + " >> parts.log\n" + body, 0755);
    }
    std::vector<std::string> partsRun() const {
        std::vector<std::string> names;
        std::istringstream log(folder.read("parts.log"));
        for (std::string line; std::getline(log, line);) names.push_back(line);
        return names;
    }
    std::vector<std::string> traceLines() const {
        std::vector<std::string> lines;
        std::istringstream trace(folder.read("trace.txt"));
        for (std::string line; std::getline(trace, line);) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> environment(bool trace = false) const {
        std::vector<std::string> env{"QUANDOR_AUDIO=none", "ULTRASND=220,1,1,5,5"};
        if (trace) env.push_back("QUANDOR_TRACE=" + folder.file("trace.txt"));
        return env;
    }

    TempDir folder;
};

// What is left of the screen once the terminal's control sequences (CSI,
// OSC up to BEL, and two-byte escapes such as ESC 7) are taken out.
std::string withoutControlSequences(const std::string& screen) {
    std::string text;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] == '\x1b' && i + 1 < screen.size()) {
            if (screen[i + 1] == '[') {
                i += 2;
                while (i < screen.size() && !(screen[i] >= 0x40 && screen[i] <= 0x7E)) ++i;
            } else if (screen[i + 1] == ']') {
                i = std::min(screen.find('\x07', i), screen.size());
            } else {
                ++i;
            }
            continue;
        }
        text += screen[i];
    }
    return text;
}

// What the screen holds after the launcher's last control sequence (the
// end of the text-mode reset, or of the restore after a signal): the
// account the host gives on standard error once the run is over.
std::string afterTheLastControlSequence(const std::string& screen) {
    const auto escape = screen.rfind('\x1b');
    if (escape == std::string::npos) return screen;
    return withoutControlSequences(screen.substr(escape));
}

std::vector<std::string> partsUpTo(const std::string& last) {
    auto end = std::find(partNames.begin(), partNames.end(), last);
    return {partNames.begin(), end == partNames.end() ? end : end + 1};
}

::testing::AssertionResult sameTerminalMode(const termios& now, const termios& before) {
    if (now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag && now.c_lflag == before.c_lflag &&
        now.c_cflag == before.c_cflag)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "terminal flags i/o/l/c " << now.c_iflag << "/" << now.c_oflag
                                         << "/" << now.c_lflag << "/" << now.c_cflag << ", at start " << before.c_iflag
                                         << "/" << before.c_oflag << "/" << before.c_lflag << "/" << before.c_cflag;
}

TEST(QuandorTerminal, AnswerNRunsTheTenPartsWithoutTouchingTheCard) {
    Production production;
    QuandorSession session(production.folder.path(), production.environment(true));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForScreen(opening)) << session.screen();
    session.type("n");
    ASSERT_EQ(session.waitForExit(), 0) << session.screen();

    EXPECT_EQ(session.screen().substr(0, opening.size()), opening);
    EXPECT_EQ(withoutControlSequences(session.screen()), opening) << "the launcher printed more than its text";
    EXPECT_EQ(production.partsRun(), partNames);
    EXPECT_TRUE(production.folder.exists("trace.txt"));
    EXPECT_EQ(production.folder.read("trace.txt"), "") << "no card or timer access without a card";
    EXPECT_TRUE(sameTerminalMode(session.currentSettings(), session.initialSettings()));
}

TEST(QuandorTerminal, EscCtrlCAndTheEndOfInputAtEitherPromptExitWithCode1) {
    struct EndCase {
        const char* name;
        bool atPortPrompt;
        const char* key; // nullptr: the input ends (standard input a pipe)
    };
    const EndCase cases[] = {
        {"Esc at the first question", false, "\x1b"},       {"Esc at the port question", true, "\x1b"},
        {"Ctrl-C at the first question", false, "\x03"},    {"Ctrl-C at the port question", true, "\x03"},
        {"keys passed over, then Esc", true, "890nyq\x1b"}, {"input ends at the first question", false, nullptr},
        {"input ends at the port question", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Production production;
        QuandorSession session(production.folder.path(), production.environment(true),
                               c.key ? Input::terminal : Input::pipe);
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.waitForScreen(opening)) << session.screen();
        const std::string expectedScreen = opening + (c.atPortPrompt ? prompt : "");
        if (c.atPortPrompt) {
            session.type("y");
            ASSERT_TRUE(session.waitForScreen(prompt)) << session.screen();
        }
        if (c.key) session.type(c.key);
        else session.closeInput();
        ASSERT_EQ(session.waitForExit(), 1) << session.screen();
        EXPECT_EQ(session.screen(), expectedScreen) << "no text mode after Esc";
        EXPECT_FALSE(production.folder.exists("parts.log"));
        EXPECT_EQ(production.folder.read("trace.txt"), "") << "the card is untouched";
        EXPECT_TRUE(sameTerminalMode(session.currentSettings(), session.initialSettings()));
    }
}

TEST(QuandorTerminal, WithTheCardAt220TheSongsPlayAroundTheirParts) {
    Production production;
    QuandorSession session(production.folder.path(), production.environment(true));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForScreen(opening)) << session.screen();
    session.type("y");
    ASSERT_TRUE(session.waitForScreen(prompt)) << session.screen();
    session.type("2");
    ASSERT_EQ(session.waitForExit(), 0) << session.screen();

    EXPECT_EQ(withoutControlSequences(session.screen()), opening + prompt);
    EXPECT_EQ(production.partsRun(), partNames);

    const auto trace = production.traceLines();
    ASSERT_FALSE(trace.empty());
    // The reset comes first, at the card's register ports.
    EXPECT_EQ(trace.front().rfind("out8 03", 0), 0u) << trace.front();
    for (const char* port : {" 0322 ", " 0323 ", " 0325 "})
        EXPECT_TRUE(std::any_of(trace.begin(), trace.end(),
                                [&](const std::string& l) { return l.find(port) != std::string::npos; }))
            << "no access to" << port;
    std::vector<std::string> hooks;
    int interruptsWhileHooked = 0;
    for (const auto& line : trace) {
        if (line == "hook" || line == "unhook") {
            if (line == "unhook") {
                EXPECT_GT(interruptsWhileHooked, 0) << "song " << hooks.size() / 2 + 1;
            }
            hooks.push_back(line);
            interruptsWhileHooked = 0;
        } else if (line.rfind("irq ", 0) == 0) {
            ++interruptsWhileHooked;
        } else if (line.rfind("out", 0) == 0 || line.rfind("in", 0) == 0) {
            const auto port = std::stoul(line.substr(line.find(' ') + 1, 4), nullptr, 16);
            EXPECT_TRUE(port >= 0x220 && port <= 0x327) << line;
        }
    }
    EXPECT_EQ(hooks, (std::vector<std::string>{"hook", "unhook", "hook", "unhook", "hook", "unhook"}));
}

// The launcher's screen stays its two prompts; after the run the host says
// which song it could not load, and why.
TEST(QuandorTerminal, SongThatCannotBeLoadedEndsTheRunWithCode0) {
    enum class Fault { missing, folder, memory };
    struct SongCase {
        std::string song;
        Fault fault;
        std::string lastPart; // empty: none ran
        std::string account;
    };
    const std::vector<SongCase> cases{
        {"part10.", Fault::missing, "", "quandor: part10.: song not loaded: No such file or directory\n"},
        {"part11.", Fault::missing, "part4.", "quandor: part11.: song not loaded: No such file or directory\n"},
        {"part12.", Fault::folder, "part5.", "quandor: part12.: song not loaded: Is a directory\n"},
        {"part10.", Fault::memory, "", "quandor: part10.: song not loaded: not enough memory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.song + " " + c.account);
        Production production;
        std::vector<std::string> environment = production.environment();
        if (c.fault == Fault::memory) {
            environment.push_back("QUANDOR_MEMORY_KB=1");
        } else {
            std::filesystem::remove(production.folder.file(c.song));
            if (c.fault == Fault::folder) std::filesystem::create_directory(production.folder.file(c.song));
        }
        QuandorSession session(production.folder.path(), environment);
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.waitForScreen(opening)) << session.screen();
        session.type("y2");
        ASSERT_EQ(session.waitForExit(), 0) << session.screen();
        EXPECT_EQ(production.partsRun(), c.lastPart.empty() ? std::vector<std::string>{} : partsUpTo(c.lastPart));
        EXPECT_EQ(withoutControlSequences(session.screen()), opening + prompt + c.account);
        EXPECT_EQ(afterTheLastControlSequence(session.screen()), c.account) << "told before the run's end";
        EXPECT_TRUE(sameTerminalMode(session.currentSettings(), session.initialSettings()));
    }
}

TEST(QuandorTerminal, PartsThatFailAreGoneOverAndTheRunEndsInTextMode) {
    Production production;
    std::filesystem::remove(production.folder.file("part1.")); // missing
    production.part("part2.", "");                             // not executable:
    ::chmod(production.folder.file("part2.").c_str(), 0644);
    std::filesystem::remove(production.folder.file("part3.")); // a directory
    std::filesystem::create_directory(production.folder.file("part3."));
    production.folder.write("part4.", "echo part4. >> parts.log\n", 0755); // no interpreter line
    production.part("part5.", "kill -SEGV $$\n");
    production.part("part6.", "exit 7\n");
    production.part("part7.", "stty raw -echo -icanon\n");           // leaves the terminal raw
    production.part("part8.", "printf '\\033[31;44mred on blue'\n"); // and in colour

    QuandorSession session(production.folder.path(), production.environment());
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForScreen(opening)) << session.screen();
    session.type("y2");
    ASSERT_EQ(session.waitForExit(), 0) << session.screen();

    EXPECT_EQ(production.partsRun(),
              (std::vector<std::string>{"part5.", "part6.", "part7.", "part8.", "part9.", "part13."}));
    const std::string& screen = session.screen();
    const auto colour = screen.rfind("\x1b[31;44m");
    ASSERT_NE(colour, std::string::npos) << screen;
    EXPECT_NE(screen.find("\x1b[0m", colour), std::string::npos) << "the colour was not reset at the end";
    EXPECT_TRUE(sameTerminalMode(session.currentSettings(), session.initialSettings()))
        << "the terminal was left as a part set it";
    // A part that ran and failed by its exit code is its own business.
    EXPECT_EQ(afterTheLastControlSequence(screen), "quandor: part1.: part not run: not found\n"
                                                   "quandor: part2.: part not run: not executable\n"
                                                   "quandor: part3.: part not run: a folder, not a program\n"
                                                   "quandor: part4.: part not run: not a program the host can run\n"
                                                   "quandor: part5.: part ended by SIGSEGV (Segmentation fault)\n");
}

// Without a sound device the run goes on silent, and the sound libraries'
// own complaints never reach the terminal: after the run, one line of the
// program's gives the reason, when the card was chosen.
TEST(QuandorTerminal, WithoutASoundDeviceTheTerminalHoldsOnlyTheProgramsWords) {
    struct DeviceCase {
        const char* what;
        std::vector<std::string> environment; // on top of the sound system as output
        const char* keys;
        bool told;
    };
    const std::vector<DeviceCase> cases{
        {"an unknown driver", {"SDL_AUDIODRIVER=quandor-none"}, "y2", true},
        {"ALSA without its configuration", {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=no-such.conf"}, "y2", true},
        {"no sound server", {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:no-such-server"}, "y2", true},
        {"the card not chosen", {"SDL_AUDIODRIVER=quandor-none"}, "n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Production production;
        std::vector<std::string> environment{"QUANDOR_AUDIO=sdl", "ULTRASND=220,1,1,5,5"};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        QuandorSession session(production.folder.path(), environment);
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.waitForScreen(opening)) << session.screen();
        session.type(c.keys);
        ASSERT_EQ(session.waitForExit(), 0) << session.screen();
        EXPECT_EQ(production.partsRun(), partNames);

        const std::string account = afterTheLastControlSequence(session.screen());
        const std::string shown = c.told ? opening + prompt : opening;
        EXPECT_EQ(withoutControlSequences(session.screen()), shown + account);
        if (!c.told) {
            EXPECT_EQ(account, "");
            continue;
        }
        const std::string told = "quandor: no sound device: ";
        EXPECT_EQ(account.rfind(told, 0), 0u) << account;
        EXPECT_GT(account.size(), told.size() + 1) << "no reason given";
        EXPECT_EQ(account.find('\n'), account.size() - 1) << account;
    }
}

// A part that titles the window, switches to the alternate screen, hides the
// cursor and sets a colour, and leaves all of it so: the launcher's last
// bytes put back what the user had, at the end of the run and after a signal.
TEST(QuandorTerminal, TheEndPutsBackTheScreenTheUserHad) {
    const std::string push = "\x1b[22;0t";
    const std::string pop = "\x1b[23;0t";
    const std::string restore = "\x1b"
                                "7"
                                "\x1b[?1049l\x1b[0m\x1b[?25h" +
                                pop;
    const std::string messUp = "printf '\\033]2;a part of the show\\007\\033[?1049h\\033[?25l\\033[35mX'\n";
    for (bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "ended by SIGTERM" : "to the end");
        Production production;
        production.part("part1.", messUp);
        if (bySignal) production.part("part2.", messUp + "echo $$ > part.pid\nexec sleep 30\n");
        QuandorSession session(production.folder.path(), production.environment());
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.waitForScreen(opening)) << session.screen();
        session.type("y2");
        if (bySignal) {
            ASSERT_TRUE(QuandorSession::waitForFile(production.folder.file("part.pid")));
            ::kill(session.pid(), SIGTERM);
        }
        ASSERT_EQ(session.waitForExit(), bySignal ? 128 + SIGTERM : 0) << session.screen();

        const std::string& screen = session.screen();
        // Pushed once, before the first part's title, and popped once, last.
        const auto pushed = screen.find(push);
        ASSERT_NE(pushed, std::string::npos) << screen;
        EXPECT_EQ(screen.substr(0, pushed), opening + prompt);
        EXPECT_LT(pushed, screen.find("\x1b]2;"));
        EXPECT_EQ(screen.find(push, pushed + 1), std::string::npos);
        ASSERT_GE(screen.size(), restore.size());
        EXPECT_EQ(screen.substr(screen.size() - restore.size()), restore) << screen;
        EXPECT_EQ(screen.find(pop), screen.size() - pop.size());
    }
}

TEST(QuandorTerminal, EndingSignalWhileAPartRunsEndsTheLauncherAndThePart) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        Production production;
        production.part("part2.", "echo $$ > part.pid\nexec sleep 30\n");
        QuandorSession session(production.folder.path(), production.environment());
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.waitForScreen(opening)) << session.screen();
        session.type("y2");
        ASSERT_TRUE(QuandorSession::waitForFile(production.folder.file("part.pid")));
        const pid_t part = std::stoi(production.folder.read("part.pid"));

        ::kill(session.pid(), signal);
        ASSERT_EQ(session.waitForExit(), 128 + signal) << session.screen();
        bool partEnded = false;
        for (int i = 0; i < 500 && !partEnded; ++i) {
            partEnded = testing::processEnded(part);
            if (!partEnded) ::usleep(10'000);
        }
        if (!partEnded) ::kill(part, SIGKILL);
        EXPECT_TRUE(partEnded) << "the part was left running";
        EXPECT_EQ(production.partsRun(), partsUpTo("part2."));
        EXPECT_TRUE(sameTerminalMode(session.currentSettings(), session.initialSettings()));
    }
}

// A part that takes the ending signal and goes on is given a grace period,
// then killed and waited for: when the launcher has ended, so has the part.
TEST(QuandorTerminal, APartThatIgnoresTheEndingSignalDoesNotOutliveTheLauncher) {
    struct IgnoredCase {
        const char* what;
        int signal;
        bool typed;          // Ctrl-C on the terminal, which signals the whole group
        const char* trapped; // what the part notes when the signal reaches it
    };
    const IgnoredCase cases[] = {
        {"SIGTERM", SIGTERM, false, "TERM\n"},
        {"SIGHUP", SIGHUP, false, "HUP\n"},
        {"SIGINT", SIGINT, true, "INT\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.typed ? " from Ctrl-C" : " sent to the launcher"));
        Production production;
        production.part("part2.", "trap 'echo INT >> saw' INT\n"
                                  "trap 'echo TERM >> saw' TERM\n"
                                  "trap 'echo HUP >> saw' HUP\n"
                                  "echo $$ > part.pid\n"
                                  "while :; do sleep 0.05; done\n");
        QuandorSession session(production.folder.path(), production.environment());
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.waitForScreen(opening)) << session.screen();
        session.type("y2");
        ASSERT_TRUE(QuandorSession::waitForFile(production.folder.file("part.pid")));
        const pid_t part = std::stoi(production.folder.read("part.pid"));

        if (c.typed) session.type("\x03");
        else ::kill(session.pid(), c.signal);
        const int code = session.waitForExit();
        const bool partEnded = testing::processEnded(part);
        if (!partEnded) ::kill(part, SIGKILL);
        ASSERT_EQ(code, 128 + c.signal) << session.screen();
        EXPECT_TRUE(partEnded) << "the part outlived the launcher";
        EXPECT_EQ(production.folder.read("saw"), c.trapped) << "the part was not given the signal first";
        EXPECT_EQ(afterTheLastControlSequence(session.screen()),
                  "quandor: part2.: part did not end within 1 s of " + std::string(c.what) + ": killed\n");
        EXPECT_EQ(production.partsRun(), partsUpTo("part2."));
        EXPECT_TRUE(sameTerminalMode(session.currentSettings(), session.initialSettings()));
    }
}

TEST(QuandorTerminal, InputFromAPipeNeverHangs) {
    struct PipeCase {
        std::string bytes;
        int exitCode; // -2: 0 or 1, whichever the bytes lead to
        bool partsRun;
    };
    std::vector<PipeCase> cases{{"y2", 0, true}, {"n", 0, true}, {"q8\r\n", 1, false}};
    std::mt19937 random(20240601);
    for (int i = 0; i < 6; ++i) {
        std::string bytes(256, '\0');
        for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
        cases.push_back({bytes, -2, false});
    }
    for (const auto& c : cases) {
        Production production;
        QuandorSession session(production.folder.path(), production.environment(), Input::pipe);
        ASSERT_TRUE(session.started());
        session.type(c.bytes);
        session.closeInput();
        const int code = session.waitForExit();
        ASSERT_NE(code, -1) << "hangs on input of " << c.bytes.size() << " bytes";
        if (c.exitCode == -2) {
            EXPECT_TRUE(code == 0 || code == 1) << code;
        } else {
            EXPECT_EQ(code, c.exitCode);
            if (c.partsRun) {
                EXPECT_EQ(production.partsRun(), partNames);
            }
        }
    }
}

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// On a terminal as a login leaves it (echoing, line editing, output
// processed), the keys typed at both prompts, the ignored ones among them,
// never show on the screen: the launcher reads them raw. After the run the
// terminal echoes again.
TEST(QuandorTerminal, KeysAtThePromptsAreNotEchoedOnANormalTerminal) {
    Production production;
    QuandorSession session(production.folder.path(), production.environment(), Input::terminal,
                           testing::Settings::normal);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForScreen("[Y/N]")) << session.screen();
    session.type("qz9y");
    ASSERT_TRUE(session.waitForScreen("etc ...")) << session.screen();
    session.type("qz92");
    ASSERT_EQ(session.waitForExit(), 0) << session.screen();

    EXPECT_EQ(withoutCarriageReturns(withoutControlSequences(session.screen())),
              withoutCarriageReturns(opening + prompt));
    EXPECT_EQ(production.partsRun(), partNames);
    EXPECT_TRUE(session.currentSettings().c_lflag & ECHO);
    EXPECT_TRUE(sameTerminalMode(session.currentSettings(), session.initialSettings()));
}

// What a part finds: the terminal as the launcher found it, even right after
// a part that left it raw. Each part notes the settings it was given
// ("stty -g"); part7. then makes the terminal raw and notes that too.
TEST(QuandorTerminal, EachPartFindsTheTerminalAsTheLauncherFoundIt) {
    Production production;
    for (const auto& name : partNames) production.part(name, "stty -g > " + name + "stty\n");
    production.part("part7.", "stty -g > part7.stty\nstty raw -echo -icanon\nstty -g > part7.raw\n");
    QuandorSession session(production.folder.path(), production.environment(), Input::terminal,
                           testing::Settings::normal);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForScreen("[Y/N]")) << session.screen();
    session.type("y2");
    ASSERT_EQ(session.waitForExit(), 0) << session.screen();

    const std::string first = production.folder.read("part1.stty");
    ASSERT_FALSE(first.empty());
    ASSERT_NE(production.folder.read("part7.raw"), first) << "part7. did not change the terminal";
    for (const auto& name : partNames) EXPECT_EQ(production.folder.read(name + "stty"), first) << name;

    // And that is the terminal the test opened: cooked and echoing.
    termios given = session.initialSettings();
    EXPECT_TRUE((given.c_lflag & ECHO) && (given.c_lflag & ICANON));
    EXPECT_TRUE(sameTerminalMode(session.currentSettings(), session.initialSettings()));
}

} // namespace
} // namespace quandor
