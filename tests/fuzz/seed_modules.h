// Modules that start the fuzzer off in every form the loader reads and with
// every effect command in use.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quandor {

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seedModules();

// Modules in the forms only the tracker module's reader reads (other
// signatures, FLT8's pattern pairs, a sample cut at the file's end; the S3M
// and XM forms with every packing, sample kind and envelope in use).
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> trackerSeedModules();

} // namespace quandor
