// One module file through everything a song does: the card reset, the load,
// three seconds of timer interrupts, the stop and the release, with the port
// traffic going into the emulated card. A crash, a sanitizer report, a file
// left open, memory not given back, the timer left hooked or interrupts left
// off is a finding. The same bytes go through the tracker module's reader,
// which must refuse them with a reason or give a module true to its rules.
#include "fuzz_module.h"

#include "launcher/system.h"
#include "tracker_module/module_reader.h"

#include <cstdlib>
#include <cstring>

namespace quandor {

ModuleRun playModuleBytes(FuzzMachine& machine, const std::uint8_t* data, std::size_t size, int interrupts) {
    machine.beginInput(data, size);
    const std::uint32_t freeBefore = machine.freeParagraphs();
    System system(machine, machine.ports());
    ModuleRun run;
    run.loaded = startSongOnCard(system, FuzzMachine::cardBase, FuzzMachine::songName).playing;
    if (run.loaded) {
        const std::uint32_t writesBeforePlay = machine.cardWrites();
        machine.deliverInterrupts(interrupts);
        run.cardWritesWhilePlaying = machine.cardWrites() - writesBeforePlay;
        stopSong(system.launcher);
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

ModuleRun playModuleBytes(const std::uint8_t* data, std::size_t size, int interrupts) {
    return playModuleBytes(sharedFuzzMachine(), data, size, interrupts);
}

bool trackerReadIsSound(const std::uint8_t* data, std::size_t size) {
    tracker::Module module;
    std::string error;
    // The dispatch refuses sound S3M and XM modules until their players
    // exist: their readers' modules are checked here directly.
    const std::span<const std::uint8_t> bytes(data, size);
    const bool s3m = size >= 48 && std::memcmp(data + 44, "SCRM", 4) == 0;
    const bool xm = size >= 17 && std::memcmp(data, "Extended Module: ", 17) == 0;
    const bool read = s3m  ? tracker::readS3m(bytes, module, error)
                      : xm ? tracker::readXm(bytes, module, error)
                           : tracker::readModule(bytes, module, error);
    if (!read) return !error.empty();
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
    const ModuleRun run = quandor::playModuleBytes(machine, data, size, quandor::interruptsPerInput);
    if (!run.clean() || !machine.givenBack()) std::abort();
    if (!quandor::trackerReadIsSound(data, size)) std::abort();
    return 0;
}
