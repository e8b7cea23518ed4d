// Reading a module file's bytes into the tracker module (tracker_module.h),
// whatever its form. Each reader refuses a damaged file with a clear reason
// and never reads outside the bytes given; what it mends or cuts to play the
// rest goes into the module's notices.
#pragma once

#include "tracker_module/tracker_module.h"

#include <cstdint>
#include <span>
#include <string>

namespace quandor::tracker {

// The MOD forms: 31 instruments with any of the signatures for 1 to 32
// channels, or 15 instruments without one. False with the reason.
bool readMod(std::span<const std::uint8_t> bytes, Module& module, std::string& error);

// The S3M form: ScreamTracker 3's files and those of the trackers that write
// them. False with the reason.
bool readS3m(std::span<const std::uint8_t> bytes, Module& module, std::string& error);

// The XM form, version 0x0104 (FastTracker 2 and the trackers that write its
// files). False with the reason.
bool readXm(std::span<const std::uint8_t> bytes, Module& module, std::string& error);

// The form the bytes' marks say: S3M ("SCRM" at byte 44), XM ("Extended
// Module: " at 0); MOD for anything else (its reader tells a MOD from what
// is none).
ModuleForm formOf(std::span<const std::uint8_t> bytes);

// The form the bytes look like (formOf), read by its reader. False with the
// reason.
bool readModule(std::span<const std::uint8_t> bytes, Module& module, std::string& error);

} // namespace quandor::tracker
