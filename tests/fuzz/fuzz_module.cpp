// One module file through everything a song does: the card reset, the load,
// three seconds of timer interrupts, the stop and the release, with the port
// traffic going into the emulated card. A crash, a sanitizer report, a file
// left open, memory not given back, the timer left hooked or interrupts left
// off is a finding.
#include "fuzz_module.h"

#include "launcher/system.h"

#include <cstdlib>

namespace quandor {

void playModuleBytes(FuzzMachine& machine, const std::uint8_t* data, std::size_t size, int interrupts) {
    machine.beginInput(data, size);
    System system(machine, machine.ports());
    if (startSongOnCard(system, FuzzMachine::cardBase, FuzzMachine::songName).playing) {
        machine.deliverInterrupts(interrupts);
        stopSong(system.launcher);
    }
    if (!machine.givenBack()) std::abort();
}

FuzzMachine& sharedFuzzMachine() {
    static FuzzMachine machine;
    return machine;
}

} // namespace quandor

void playModuleBytes(const std::uint8_t* data, std::size_t size, int interrupts) {
    quandor::playModuleBytes(quandor::sharedFuzzMachine(), data, size, interrupts);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quandor::playModuleBytes(quandor::sharedFuzzMachine(), data, size, quandor::interruptsPerInput);
    return 0;
}
