// The launcher on a host: the emulated PC from the environment's settings,
// the system over it, the account of what the host could not do, and the
// exit code the program ends with.
#include "launcher/system.h"
#include "machine/host_machine.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

int main() {
    using namespace quandor;
    HostSettings settings;
    std::string error;
    if (!readHostSettings([](const char* name) { return std::getenv(name); }, settings, error)) {
        std::fprintf(stderr, "quandor: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<HostMachine> machine = HostMachine::create(settings, error);
    if (!machine) {
        std::fprintf(stderr, "quandor: %s\n", error.c_str());
        return 1;
    }

    int code = 1;
    {
        auto system = std::make_unique<System>(*machine, machine->ports());
        try {
            runLauncher(system->launcher);
        } catch (const ProgramExit& exit) {
            code = exit.code;
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "quandor: %s\n", failure.what());
        } catch (...) {
            std::fprintf(stderr, "quandor: stopped by an unexpected failure\n");
        }
        // The timer handler works on the system's state: stop it first.
        machine->shutdown();
    }
    // Once the terminal is the user's again: what the host could not do.
    std::string account;
    for (const std::string& line : machine->account()) account += "quandor: " + line + "\n";
    std::fputs(account.c_str(), stderr);
    machine.reset(); // the sound flushed and closed, the trace written
    return code;
}
