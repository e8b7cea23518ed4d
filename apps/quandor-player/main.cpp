// quandor-player: the launcher's player and the emulated card, driven from
// the command line.
#include "commands.h"
#include "machine/settings.h"
#include "session.h"
#include "terminal_text.h"

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace quandor::tool {

// Prints to standard error and hands the given code back unchanged, so a caller can complain and
// leave in one statement, as in return report(exitUsage, error). The text goes through escapedText
// first.
int report(int code, const std::string& message) {
    fmt::print(stderr, "quandor-player: {}\n", escapedText(message));
    return code;
}

namespace {

// The first word on the command line is compared with these before CLI11 parses anything, so a
// subcommand added in run needs its name here too or it is refused as unknown.
const char* const commandNames[] = {"info", "play", "render", "trace"};

// A decimal number above low and at most high; NaN and infinities are not.
CLI::Validator decimalIn(double low, double high, const std::string& unit) {
    // CLI11 takes an empty string from a validator as acceptance and other text as the reason for
    // refusal. The second argument is the description that the help shows.
    return CLI::Validator(
        [=](std::string& text) {
            double value = 0;
            auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The whole text must be used up: "12x" leaves end before the x and is refused, and so
            // is empty text. from_chars does read "inf" and "nan" as numbers, which is why
            // isfinite is asked. With low 0 and high 60, 0 is refused and 60 passes.
            if (fault == std::errc{} && end == text.data() + text.size() && std::isfinite(value) && value > low &&
                value <= high)
                return std::string{};
            return fmt::format("'{}' is not a number of {} above {} and at most {}", text, unit, low, high);
        },
        fmt::format("{} in ({}, {}]", unit, low, high));
}

// A whole number from low to high.
CLI::Validator wholeIn(std::uint64_t low, std::uint64_t high, const std::string& unit) {
    return CLI::Validator(
        [=](std::string& text) {
            std::uint64_t value = 0;
            auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
            // from_chars takes no minus sign for an unsigned type, so "-1" is refused instead of
            // wrapping round to a huge count. A number too large for 64 bits comes back as a
            // fault, and "1e3" stops at the e and is refused.
            if (fault == std::errc{} && end == text.data() + text.size() && value >= low && value <= high)
                return std::string{};
            return fmt::format("'{}' is not a whole number of {} from {} to {}", text, unit, low, high);
        },
        fmt::format("{} in {}..{}", unit, low, high));
}

// A moment in seconds from 0, below high.
CLI::Validator momentBelow(double high) {
    return CLI::Validator(
        [=](std::string& text) {
            double value = 0;
            auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The bounds are the reverse of decimalIn's: 0 is a valid moment, the song's start,
            // while high itself is refused.
            if (fault == std::errc{} && end == text.data() + text.size() && std::isfinite(value) && value >= 0 &&
                value < high)
                return std::string{};
            return fmt::format("'{}' is not a number of seconds from 0 and below {}", text, high);
        },
        fmt::format("seconds in [0, {})", high));
}

// The keys must match the names that --card admits through IsMember, because run looks them up
// with at(), which throws for a key that is not there.
const std::map<std::string, CardMode> cardModes = {{"authentic", CardMode::authentic}, {"clean", CardMode::clean}};
const std::map<std::string, std::uint32_t> renderRates = {{"native", 0}, {"44100", 44100}, {"48000", 48000}};

// Serves twice: as the check while the options are parsed, and afterwards to store the number in
// the chosen command's options. The port is left untouched when the text does not parse.
bool takePort(const std::string& text, std::uint16_t& port) {
    auto value = parseCardPort(text);
    if (!value) return false;
    port = *value;
    return true;
}

// Declares the options bound to local variables, parses, then copies the settings that several
// commands share (player, stereo, port, card, stage) into the options of the command that runs.
// The locals must outlive app.parse, which writes through the references and pointers given here.
int run(int argc, char** argv) {
    CLI::App app{"Quandor is a DOS launcher with its own module player, on an emulated PC with an emulated\n"
                 "GUS card. quandor-player drives that card from the command line with a tracker-compatible\n"
                 "player (MODs of 1 to 32 channels) or the launcher's own (4-, 6- and 8-channel modules as\n"
                 "the launcher loads them), and shows, plays, renders or traces songs."};
    app.footer("Exit codes: 0 done; 2 a usage error or a module that cannot be loaded; 1 any other failure;\n"
               "128 + the signal's number when a signal stops it (130 for Ctrl-C).");
    app.set_version_flag("--version", "quandor-player " QUANDOR_VERSION);
    // Exactly one command must be given; a bare call with none fails in app.parse and ends with
    // exitUsage.
    app.require_subcommand(1);

    // --player on each command; they share the one setting.
    std::string player = playerName(defaultPlayer);
    // Each command gets an option of its own, but all of them write to the same variable. That is
    // enough because a single command is parsed per run.
    auto addPlayer = [&player](CLI::App* command) {
        command
            ->add_option("--player", player,
                         "The player: tracker (tracker-compatible, 1 to 32 channels) or launcher (the launcher's "
                         "own, exact)")
            ->check(CLI::IsMember({"tracker", "launcher"}))
            ->capture_default_str();
    };
    // --stereo on play and render; when not given, the player's default.
    std::optional<int> stereo;
    // The optional stays empty when the option is not given, so an explicit 0 (mono) can be told
    // from no choice at all. The default waits until after parsing because it depends on the
    // player.
    auto addStereo = [&stereo](CLI::App* command) {
        command
            ->add_option("--stereo", stereo,
                         "Stereo separation after the card, 0 (mono) to 100 (as the card pans); default 50 for the "
                         "tracker player, 100 for the launcher's")
            ->check(CLI::Range(0, 100));
    };

    InfoOptions info;
    auto* infoCommand = app.add_subcommand("info", "Show the module's form, channels, orders and instruments");
    infoCommand->add_option("FILE", info.file, "Module file")->required();
    infoCommand->add_flag("--json", info.json, "Write JSON instead of text");
    addPlayer(infoCommand);

    std::string port = "220";
    // This only checks: the parsed number is thrown away and the text kept, to be turned into a
    // port again once it is known which command runs.
    auto portCheck = CLI::Validator(
        [](std::string& text) {
            std::uint16_t ignored;
            return takePort(text, ignored) ? std::string{} : "not a card port (210, 220, ... 270)";
        },
        "HEX");

    TraceOptions trace;
    auto* traceCommand = app.add_subcommand("trace", "Write the card port accesses and timer events");
    traceCommand->add_option("FILE", trace.file, "Module file")->required();
    traceCommand->add_option("--interrupts", trace.interrupts, "Timer interrupts to deliver (1 to 1,200,000)")
        ->check(wholeIn(1, mostInterrupts, "interrupts"))
        ->capture_default_str();
    traceCommand->add_option("--port", port, "The card's base port (hex)")->check(portCheck)->capture_default_str();
    traceCommand->add_flag("--rows", trace.rows,
                           "A line per tick and channel (order row tick channel note period instrument volume pan "
                           "effect param) instead of the port accesses");
    addPlayer(traceCommand);

    RenderOptions render;
    std::string rate = "native";
    std::string card = "authentic";
    auto* renderCommand = app.add_subcommand(
        "render", "Render the song to a WAV or FLAC file, or to a video of play's display and the same sound");
    renderCommand->footer(
        "By default one pass through the song: it ends where a row is about to be played a second time.\n"
        "No render runs past 20 minutes; a cut there is said on standard error.\n"
        "Ctrl-C, SIGTERM or SIGHUP stop it: the file is finished with what was rendered so far (a\n"
        "valid file, its header true) and the exit code is 128 + the signal's number (130, 143, 129).");
    renderCommand->add_option("FILE", render.file, "Module file")->required();
    renderCommand
        ->add_option("-o,--output", render.output,
                     "Output file (.wav, .flac, or a video: .mkv, .mp4), or - for WAV on standard output")
        ->required();
    // The pointer is kept so that --loops can exclude this option: a length in seconds and a
    // number of passes given together are a parse error.
    auto* secondsOption =
        renderCommand->add_option("--seconds", render.seconds, "Length to render, above 0 and at most 1200 seconds")
            ->check(decimalIn(0, longestSeconds, "seconds"));
    renderCommand->add_option("--loops", render.loops, "Passes through the song, 1 to 100 (default 1)")
        ->check(wholeIn(1, mostLoops, "passes"))
        ->excludes(secondsOption);
    renderCommand
        ->add_option("--fade", render.fadeSeconds, "Fade out over the last SECONDS of the file, above 0 and at most 60")
        ->check(decimalIn(0, longestFade, "seconds"));
    renderCommand->add_option("--rate", rate, "Output rate")
        ->check(CLI::IsMember({"native", "44100", "48000"}))
        ->capture_default_str();
    renderCommand->add_option("--card", card, "Card output: authentic or clean")
        ->check(CLI::IsMember({"authentic", "clean"}))
        ->capture_default_str();
    // Like card and port above, one variable bound to both render and play.
    bool dac = false;
    renderCommand->add_flag("--dac", dac, "The card's raw DAC stream, its DC kept, instead of its line out");
    renderCommand->add_flag("--force", render.force, "Overwrite an existing output file");
    renderCommand
        ->add_option("--start", render.startSeconds,
                     "Begin the file this many seconds into the song (its frames those of a render from the start)")
        ->check(momentBelow(latestStart));
    addPlayer(renderCommand);
    addStereo(renderCommand);

    PlayOptions play;
    auto* playCommand = app.add_subcommand(
        "play", "Play songs in real time, each once through unless --loop (keys: space pause, left/right order, [/] "
                "10 seconds, Home restart, n/p file, +/- volume, {/} stereo, 1-9 and 0 mute, Tab more channels, l "
                "loop, q or Esc stop; "
                "Ctrl-C exits 130)");
    playCommand
        ->add_option("FILE", play.files, "Module files, folders (their modules in name order), - for standard input")
        ->required();
    playCommand->add_flag("--loop", play.loop, "Play each song on past its end until a key moves on");
    playCommand->add_option("--port", port, "The card's base port (hex)")->check(portCheck)->capture_default_str();
    playCommand->add_option("--card", card, "Card output: authentic or clean")
        ->check(CLI::IsMember({"authentic", "clean"}))
        ->capture_default_str();
    playCommand->add_flag("--dac", dac, "The card's raw DAC stream, its DC kept, instead of its line out");
    playCommand->add_option("--record", play.record,
                            "Record what play shows and plays into a video file (.mkv or .mp4), on the song's time");
    addPlayer(playCommand);
    addStereo(playCommand);

    // The first word that is not an option names the command.
    for (int i = 1; i < argc; ++i) {
        // Options are stepped over to find the command. The app's own options before it, help and
        // version, take no value, so no value can be mistaken for the command here. With options
        // alone the loop finds no word and leaves the matter to app.parse.
        if (argv[i][0] == '-') continue;
        bool known = false;
        for (const char* name : commandNames) known = known || std::strcmp(argv[i], name) == 0;
        if (!known) {
            report(exitUsage,
                   fmt::format("'{}' is not a command; the commands are info, play, render and trace", argv[i]));
            fmt::print(stderr, "Run with --help for more information.\n");
            return exitUsage;
        }
        // Words after the command are its files and option values, which may be called anything,
        // so they are not compared.
        break;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help and --version, with exit code 0; app.exit then prints the
        // text asked for. Real errors carry CLI11's own codes, which are replaced by exitUsage to
        // keep to the codes in the footer.
        if (e.get_exit_code() == 0) return app.exit(e);
        report(exitUsage, e.what());
        fmt::print(stderr, "Run with --help for more information.\n");
        return exitUsage;
    }

    // QUANDOR_OUTPUT as the emulated machine reads it; --dac over it.
    CardOutput stage = CardOutput::line;
    std::string settingError;
    // This runs before the command is chosen, so a setting that cannot be read stops info and
    // trace as well, and stops render and play even when --dac would override it.
    if (!readOutputSetting([](const char* name) { return std::getenv(name); }, stage, settingError))
        return report(exitUsage, settingError);
    if (dac) stage = CardOutput::dac;
    render.stage = stage;
    play.stage = stage;

    // The result is dereferenced unchecked: this relies on IsMember and the default giving only
    // names that parsePlayerKind knows. A name added to the --player list must be known there too.
    const song::PlayerKind kind = *parsePlayerKind(player);
    info.player = trace.player = render.player = play.player = kind;
    render.stereo = play.stereo = stereo.value_or(defaultStereo(kind));

    // A subcommand tests true when it was the one parsed. Since one is required, whatever is not
    // info, trace or render must be play, which is why the last case has no test.
    if (*infoCommand) return runInfo(info);
    if (*traceCommand) {
        // The result can be ignored because portCheck has already put a typed port through the
        // same function.
        takePort(port, trace.port);
        return runTrace(trace);
    }
    if (*renderCommand) {
        // "native" becomes 0 and "48000" becomes 48000; IsMember has already turned away names
        // that the map lacks.
        render.rate = renderRates.at(rate);
        render.card = cardModes.at(card);
        return runRender(render);
    }
    takePort(port, play.port);
    play.card = cardModes.at(card);
    return runPlay(play);
}

} // namespace
} // namespace quandor::tool

// The last stop for exceptions: parse errors are dealt with inside run, and other standard
// exceptions that leave it become one line on standard error and exitFailure.
int main(int argc, char** argv) {
    try {
        return quandor::tool::run(argc, argv);
    } catch (const std::exception& e) {
        return quandor::tool::report(quandor::tool::exitFailure, e.what());
    }
}
