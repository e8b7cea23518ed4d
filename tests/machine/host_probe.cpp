// A small program on the host machine for the host tests: a prompt like the
// launcher's, then a part, or the timer hooked for a while.
#include "machine/host_machine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace quandor;

// Context for the timer handler that hookTimer installs. The count is atomic because hookTimer
// polls it while entry raises it.
struct Counter {
    Platform* platform = nullptr;
    TimerHandler saved;
    std::atomic<unsigned> count{0};
    static void entry(void* context) {
        auto& self = *static_cast<Counter*>(context);
        self.platform->acknowledgeInterrupt();
        self.platform->enableInterrupts();
        // 55 periods of 1193 clocks make 65615, close to the 65536 of the standard timer rate, so
        // the saved handler keeps roughly its usual pace. Within 120 interrupts it is called at 55
        // and 110.
        if (++self.count % 55 == 0) self.platform->chainToSavedHandler(self.saved);
    }
};

[[noreturn]] void promptThenPart(HostMachine& machine) {
    machine.printText("Is there a GUS installed in your computer ? [Y/N]\r\n$");
    machine.disableInterrupts();
    for (;;) {
        // Raw scan codes, polled with interrupts off: 0x01 is Esc, 0x15 is Y. Other values go
        // round again, and both ways out turn interrupts on first.
        std::uint8_t key = machine.readKeyboardData();
        if (key == 0x01) {
            machine.enableInterrupts();
            machine.exitProgram(1);
        }
        if (key == 0x15) break;
    }
    machine.enableInterrupts();
    // An empty DOS command tail: length 0, then the carriage return.
    std::uint8_t tail[] = {0, 0x0D};
    bool ran = machine.runProgram("part1.", ExecParameterBlock{0, tail, 0, 0});
    machine.printText(ran ? "ran\r\n$" : "failed\r\n$");
    machine.setTextMode();
    machine.exitProgram(0);
}

[[noreturn]] void hookTimer(HostMachine& machine) {
    Counter counter;
    counter.platform = &machine;
    machine.disableInterrupts();
    // The old vector has to be stored before the new one goes in, because entry chains to it.
    // counter lives in this stack frame, so the vector is put back before the program exits.
    counter.saved = machine.readTimerVector();
    machine.writeTimerVector({&Counter::entry, &counter});
    machine.setTimerDivisor(1193);
    machine.enableInterrupts();
    while (counter.count < 120) ::usleep(1000);
    machine.disableInterrupts();
    machine.setTimerDivisor(0);
    machine.writeTimerVector(counter.saved);
    machine.enableInterrupts();
    machine.exitProgram(0);
}

// The divisor written without CLI first: a programming error the machine stops at.
[[noreturn]] void unguardedDivisor(HostMachine& machine) {
    machine.setTimerDivisor(1193);
    machine.exitProgram(0);
}

} // namespace

int main(int argc, char** argv) {
    { std::ofstream(".probe-pid") << ::getpid() << "\n"; }
    HostSettings settings;
    std::string error;
    if (!readHostSettings([](const char* name) { return std::getenv(name); }, settings, error)) {
        std::fprintf(stderr, "host_probe: %s\n", error.c_str());
        return 1;
    }
    auto machine = HostMachine::create(settings, error);
    if (!machine) {
        std::fprintf(stderr, "host_probe: %s\n", error.c_str());
        return 1;
    }
    int code = 0;
    try {
        // Neither of these calls returns: they leave by the ProgramExit caught below, so the
        // prompt runs only when no mode matched, and shutdown still follows.
        if (argc > 1 && std::strcmp(argv[1], "timer") == 0) hookTimer(*machine);
        if (argc > 1 && std::strcmp(argv[1], "unguarded") == 0) unguardedDivisor(*machine);
        promptThenPart(*machine);
    } catch (const ProgramExit& exit) {
        code = exit.code;
    }
    machine->shutdown();
    return code;
}
