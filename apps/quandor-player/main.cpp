// quandor-player: the launcher's player and the emulated card, driven from
// the command line.
#include "commands.h"
#include "session.h"

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <map>

namespace quandor::tool {

int report(int code, const std::string& message) {
    fmt::print(stderr, "quandor-player: {}\n", message);
    return code;
}

namespace {

const std::map<std::string, CardMode> cardModes = {{"authentic", CardMode::authentic}, {"clean", CardMode::clean}};
const std::map<std::string, std::uint32_t> renderRates = {{"native", 0}, {"44100", 44100}, {"48000", 48000}};

bool takePort(const std::string& text, std::uint16_t& port) {
    auto value = parseCardPort(text);
    if (!value) return false;
    port = *value;
    return true;
}

int run(int argc, char** argv) {
    CLI::App app{"Plays tracker modules through the emulated GUS card, as the Quandor launcher does."};
    app.set_version_flag("--version", "quandor-player " QUANDOR_VERSION);
    app.require_subcommand(1);

    InfoOptions info;
    auto* infoCommand = app.add_subcommand("info", "Show the module's form, channels, orders and instruments");
    infoCommand->add_option("FILE", info.file, "Module file")->required();
    infoCommand->add_flag("--json", info.json, "Write JSON instead of text");

    std::string port = "220";
    auto portCheck = CLI::Validator(
        [](std::string& text) {
            std::uint16_t ignored;
            return takePort(text, ignored) ? std::string{} : "not a card port (210, 220, ... 270)";
        },
        "HEX");

    TraceOptions trace;
    auto* traceCommand = app.add_subcommand("trace", "Write the card port accesses and timer events");
    traceCommand->add_option("FILE", trace.file, "Module file")->required();
    traceCommand->add_option("--interrupts", trace.interrupts, "Timer interrupts to deliver")
        ->capture_default_str();
    traceCommand->add_option("--port", port, "The card's base port (hex)")->check(portCheck)->capture_default_str();

    RenderOptions render;
    std::string rate = "native";
    std::string card = "authentic";
    auto* renderCommand = app.add_subcommand("render", "Render the song to a WAV or FLAC file");
    renderCommand->add_option("FILE", render.file, "Module file")->required();
    renderCommand->add_option("-o,--output", render.output, "Output file (.wav or .flac)")->required();
    renderCommand->add_option("--seconds", render.seconds, "Length to render (default: one pass through the song)")
        ->check(CLI::Range(0.001, 86400.0));
    renderCommand->add_option("--rate", rate, "Output rate")
        ->check(CLI::IsMember({"native", "44100", "48000"}))
        ->capture_default_str();
    renderCommand->add_option("--card", card, "Card output: authentic or clean")
        ->check(CLI::IsMember({"authentic", "clean"}))
        ->capture_default_str();
    renderCommand->add_flag("--force", render.force, "Overwrite an existing output file");

    PlayOptions play;
    auto* playCommand = app.add_subcommand(
        "play", "Play songs in real time, each once through unless --loop (keys: space pause, left/right order, Home "
                "restart, n/p file, +/- volume, 1-8 mute, l loop, q or Esc stop; Ctrl-C exits 130)");
    playCommand->add_option("FILE", play.files, "Module files, folders (their modules in name order), - for standard input")
        ->required();
    playCommand->add_flag("--loop", play.loop, "Play each song on past its end until a key moves on");
    playCommand->add_option("--port", port, "The card's base port (hex)")->check(portCheck)->capture_default_str();
    playCommand->add_option("--card", card, "Card output: authentic or clean")
        ->check(CLI::IsMember({"authentic", "clean"}))
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        fmt::print(stderr, "quandor-player: {}\n", e.what());
        fmt::print(stderr, "Run with --help for more information.\n");
        return exitUsage;
    }

    if (*infoCommand) return runInfo(info);
    if (*traceCommand) {
        takePort(port, trace.port);
        return runTrace(trace);
    }
    if (*renderCommand) {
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

int main(int argc, char** argv) {
    try {
        return quandor::tool::run(argc, argv);
    } catch (const std::exception& e) {
        return quandor::tool::report(quandor::tool::exitFailure, e.what());
    }
}
