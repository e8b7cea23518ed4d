// trace: every card port access and timer event of the card reset, the load,
// startPlayback, N interrupts and stopPlayback, on standard output.
#include "commands.h"
#include "session.h"

#include <cstdio>

namespace quandor::tool {

int runTrace(const TraceOptions& options) {
    song::ModuleFile file;
    std::string error;
    HeadlessOptions machine;
    // Any readable file is traced, as the launcher would take it.
    if (!prepareSong(options.file, FileCheck::anyBytes, file, machine, error)) return report(exitUsage, error);
    machine.cardBase = options.port;
    machine.trace = stdout;
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    Session session(file, machine);
    if (!session.start(options.port, error)) {
        std::fflush(stdout);
        return report(exitUsage, error);
    }
    session.machine().deliverInterrupts(options.interrupts);
    session.stop();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return report(exitFailure, "standard output: write failed");
    return exitOk;
}

} // namespace quandor::tool
