// Modules that start the fuzzer off in every form the loader reads and with
// every effect command in use.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quandor {

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seedModules();

// S3M and XM modules with every packing form, sample kind and envelope in
// use: the tracker module's readers read them whole; the song loader, which
// plays MOD files alone, refuses them.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seedTrackerModules();

} // namespace quandor
