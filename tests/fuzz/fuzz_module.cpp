// One module file through everything a song does, with each player: the card
// reset, the load, three seconds of timer interrupts, the stop and the
// release, with the port traffic going into the emulated card. A crash, a
// sanitizer report, a file left open, memory not given back, the timer left
// hooked or interrupts left off is a finding. The same bytes go through the
// tracker module's reader, which must refuse them with a reason or give a
// module true to its rules.
#include "fuzz_module.h"

#include "launcher/system.h"
#include "song/launcher_song_player.h"
#include "tracker_module/module_reader.h"
#include "tracker_player/tracker_song_player.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quandor {

ModuleRun playModuleBytes(FuzzMachine& machine, const std::uint8_t* data, std::size_t size, int interrupts,
                          song::PlayerKind kind) {
    machine.beginInput(data, size);
    const std::uint32_t freeBefore = machine.freeParagraphs();
    System system(machine, machine.ports());
    std::unique_ptr<song::SongPlayer> player;
    if (kind == song::PlayerKind::launcher) player = std::make_unique<song::LauncherSongPlayer>(system);
    else player = tracker::makeTrackerPlayer(machine, machine.ports());
    ModuleRun run;
    run.loaded = player->start(FuzzMachine::cardBase, FuzzMachine::songName).playing;
    if (run.loaded) {
        const std::uint32_t writesBeforePlay = machine.cardWrites();
        machine.deliverInterrupts(interrupts);
        run.cardWritesWhilePlaying = machine.cardWrites() - writesBeforePlay;
        player->stop();
    }
    run.openHandles = machine.openHandles();
    run.paragraphsLost = static_cast<std::int64_t>(freeBefore) - static_cast<std::int64_t>(machine.freeParagraphs());
    run.timerVectorRestored = machine.timerVectorRestored();
    run.interruptsEnabled = machine.interruptsEnabled();
    return run;
}

FuzzMachine& sharedFuzzMachine() {
    static FuzzMachine machine;
    return machine;
}

ModuleRun playModuleBytes(const std::uint8_t* data, std::size_t size, int interrupts, song::PlayerKind kind) {
    return playModuleBytes(sharedFuzzMachine(), data, size, interrupts, kind);
}

bool trackerReadIsSound(const std::uint8_t* data, std::size_t size) {
    tracker::Module module;
    std::string error;
    if (!tracker::readModule(std::span<const std::uint8_t>(data, size), module, error)) return !error.empty();
    if (module.channels < 1 || module.channels > 32 || module.orders.empty()) return false;
    for (std::uint8_t order : module.orders)
        if (order >= module.patterns.size()) return false;
    for (const tracker::Pattern& pattern : module.patterns)
        if (pattern.cells.size() != std::size_t{pattern.rows} * module.channels) return false;
    for (const tracker::Instrument& instrument : module.instruments) {
        for (const tracker::Sample& sample : instrument.samples) {
            const std::size_t frameBytes = sample.sixteenBit ? 2 : 1;
            if (sample.length * frameBytes != sample.data.size() || sample.length > sample.storedLength) return false;
            if (std::uint64_t{sample.loopStart} + sample.loopLength > sample.length) return false;
            if ((sample.loop == tracker::LoopKind::none) != (sample.loopLength == 0)) return false;
            if (sample.volume > 64) return false;
            if (module.form == tracker::ModuleForm::mod && (sample.finetune < -8 || sample.finetune > 7)) return false;
        }
    }
    return true;
}

} // namespace quandor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Also the blocks given back must have merged into one, or the next input
    // would find the memory cut up.
    quandor::FuzzMachine& machine = quandor::sharedFuzzMachine();
    for (quandor::song::PlayerKind player : quandor::everyPlayer) {
        const ModuleRun run = quandor::playModuleBytes(machine, data, size, quandor::interruptsPerInput, player);
        if (!run.clean() || !machine.givenBack()) std::abort();
    }
    if (!quandor::trackerReadIsSound(data, size)) std::abort();
    return 0;
}
