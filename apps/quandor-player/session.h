// One song on the headless machine, started and stopped as the launcher does
// it: startSongOnCard at the chosen port, ... stopSong.
#pragma once

#include "launcher/system.h"
#include "machine/headless_machine.h"
#include "module_file.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quandor::tool {

// "220", "0x220": the card ports 210 to 270; nullopt for anything else.
std::optional<std::uint16_t> parseCardPort(const std::string& text);
// The checks before a command touches the machine: the file can be read,
// looks like a module (when asked), and QUANDOR_MEMORY_KB is sound. False
// with the message for a usage error.
bool prepareSong(const std::string& path, bool mustLookLikeModule, ModuleFile& file, HeadlessOptions& machine,
                 std::string& error);
// Why the loader gave up, for a message.
std::string loadFailureText(std::uint16_t loadError);

class Session {
public:
    Session(const ModuleFile& file, HeadlessOptions options);

    HeadlessMachine& machine() { return machine_; }
    System& system() { return system_; }
    const PlayerState& state() const { return system_.player.state; }

    // startSongOnCard with the card at port. False when the song could not
    // be loaded (the launcher's run would end there); error then names the
    // file and the cause.
    bool start(std::uint16_t port, std::string& error);
    void stop();

private:
    ModuleFile file_;
    HeadlessMachine machine_;
    System system_;
};

} // namespace quandor::tool
