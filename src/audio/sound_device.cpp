/*
 * Finds the sound module, loads it and wraps the sinks made inside it. The first open or
 * optionsFromEnvironment runs the search, and its result serves the rest of the program. Later
 * calls reach the sink through the module's table or the sink's own vtable.
 */
#include "audio/sound_device.h"

#include <climits>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace quandor {

namespace {

constexpr const char* moduleName = "quandor-sdl.so";

std::string programFolder() {
    char path[PATH_MAX];
    // readlink adds no terminator, so the string is built from the length n.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string folder(path, static_cast<std::size_t>(n));
    return folder.substr(0, folder.rfind('/') + 1);
}

// The module's table, loaded once; null when it is nowhere to be found. The
// module is never unloaded: sinks it made may live to the end of the program.
const SoundDevice::Entry* moduleEntry() {
    // A failed search is kept too: later calls get null without looking again.
    static const SoundDevice::Entry* entry = []() -> const SoundDevice::Entry* {
        const std::string folder = programFolder();
        for (const std::string& candidate : {folder + moduleName, folder + QUANDOR_SOUND_MODULE_FROM_PROGRAM,
                                             std::string(QUANDOR_SOUND_MODULE_BUILT)}) {
            void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!module) continue;
            if (auto get = reinterpret_cast<QuandorSoundDeviceEntry>(::dlsym(module, "quandor_sound_device")))
                return get();
            ::dlclose(module);
        }
        return nullptr;
    }();
    return entry;
}

} // namespace

std::unique_ptr<SoundDevice> SoundDevice::open(std::string& reason, const SdlSinkOptions& options) {
    const Entry* entry = moduleEntry();
    if (!entry) {
        reason = std::string("the sound module ") + moduleName + " was not found";
        return nullptr;
    }
    // The table hands over a raw pointer, which the SoundDevice then owns and deletes.
    FrameSink* sink = entry->open(reason, options);
    if (!sink) return nullptr;
    return std::unique_ptr<SoundDevice>(new SoundDevice(*entry, sink));
}

SdlSinkOptions SoundDevice::optionsFromEnvironment() {
    const Entry* entry = moduleEntry();
    // Without the module the struct's defaults apply and the environment is not read.
    return entry ? entry->optionsFromEnvironment() : SdlSinkOptions{};
}

SoundDevice::~SoundDevice() = default;

// The module casts the sink to its own type unchecked, so table and sink must come from the same
// module.
int SoundDevice::deviceRate() const { return entry_.deviceRate(*sink_); }
bool SoundDevice::playsToAListener() const { return entry_.playsToAListener(*sink_); }

} // namespace quandor
