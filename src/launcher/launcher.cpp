#include "launcher/launcher.h"

#include <cstdint>

namespace quandor {

namespace {

constexpr char openingText[] = "QUANDOR  -  Fix for the GUS autodetection failure...\r\n"
                               "\r\n"
                               "Is there a GUS installed in your computer ? [Y/N]\r\n$";
constexpr char portPrompt[] = "Select your GUS Baseport : 1=210, 2=220, 3=230 etc ...\r\n$";

constexpr std::uint8_t scanEsc = 0x01;
constexpr std::uint8_t scanY = 0x15;
constexpr std::uint8_t scanN = 0x31;
constexpr std::uint8_t scanKey1 = 0x02;
constexpr std::uint8_t scanKey7 = 0x08;

// Every child gets an empty command line and the launcher's environment.
constexpr std::uint8_t commandTail[] = {0x00, 0x0D};
constexpr ExecParameterBlock execBlock{0, commandTail, 0, 0};

enum class CardAnswer { yes, no };

// The compiler does not carry [[noreturn]] through a virtual call.
[[noreturn]] void exitWith(Platform& platform, std::uint8_t code) {
    platform.exitProgram(code);
    __builtin_unreachable();
}

void runPart(Launcher& launcher, const char* name) {
    // Whether the part ran, and how it ended, does not change the script.
    launcher.platform.runProgram(name, execBlock);
}

// Polls the keyboard with interrupts disabled until a make code acts; Esc
// ends the program here.
CardAnswer askForCard(Platform& platform) {
    platform.disableInterrupts();
    for (;;) {
        std::uint8_t key = platform.readKeyboardData();
        if (key == scanEsc) {
            platform.enableInterrupts();
            exitWith(platform, 1);
        }
        if (key == scanY) return CardAnswer::yes;
        if (key == scanN) return CardAnswer::no;
    }
}

std::uint16_t askForPort(Platform& platform) {
    platform.printText(portPrompt);
    platform.disableInterrupts();
    for (;;) {
        std::uint8_t key = platform.readKeyboardData();
        if (key == scanEsc) {
            platform.enableInterrupts();
            exitWith(platform, 1);
        }
        if (key >= scanKey1 && key <= scanKey7) return static_cast<std::uint16_t>(0x200 + (key - 1) * 16);
    }
}

} // namespace

void shrinkProgramMemory(Platform& platform) {
    // Keep the program from its segment prefix up to the top of its stack,
    // the last paragraph counted whole.
    EntryRegisters entry = platform.entryRegisters();
    auto paragraphs =
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(entry.stackSegment - entry.programSegmentPrefix) +
                                   (static_cast<std::uint32_t>(entry.stackPointer) + 15u) / 16u);
    platform.resizeProgramMemory(paragraphs);
}

void runLauncher(Launcher& launcher) {
    Platform& platform = launcher.platform;
    shrinkProgramMemory(platform);
    platform.printText(openingText);
    if (askForCard(platform) == CardAnswer::yes) {
        launcher.card.cardPort = askForPort(platform);
        platform.enableInterrupts();
        initCard(launcher.card);
    } else {
        launcher.noSoundCard = 0xFF;
    }
    platform.enableInterrupts();
    runScript(launcher); // it ends the run
}

void runScript(Launcher& launcher) {
    startSong(launcher, "part10.");
    runPart(launcher, "part1.");
    runPart(launcher, "part2.");
    runPart(launcher, "part3.");
    runPart(launcher, "part4.");
    stopSong(launcher);
    startSong(launcher, "part11.");
    runPart(launcher, "part5.");
    stopSong(launcher);
    startSong(launcher, "part12.");
    runPart(launcher, "part6.");
    runPart(launcher, "part7.");
    runPart(launcher, "part8.");
    runPart(launcher, "part9.");
    stopSong(launcher);
    runPart(launcher, "part13.");
    endRun(launcher);
}

void startSong(Launcher& launcher, const char* fileName) {
    if (launcher.noSoundCard != 0) return;
    if (!loadAndStartSong(launcher, fileName)) endRun(launcher);
}

bool loadAndStartSong(Launcher& launcher, const char* fileName) {
    resetSongPosition(launcher.player);
    if (!loadModule(launcher.loader, fileName)) return false;
    // Playback starts last: the song is complete before the timer drives it.
    startPlayback(launcher.player);
    launcher.songPlaying = true;
    return true;
}

void stopSong(Launcher& launcher) {
    if (launcher.noSoundCard != 0 || !launcher.songPlaying) return;
    // The handler goes before the pattern store it reads.
    stopPlayback(launcher.player);
    freePatternStore(launcher.loader);
    launcher.songPlaying = false;
}

void endRun(Launcher& launcher) {
    stopSong(launcher);
    launcher.platform.setTextMode();
    exitWith(launcher.platform, 0);
}

} // namespace quandor
