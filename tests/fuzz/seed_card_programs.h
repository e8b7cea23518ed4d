// Card-port programs that start the card fuzzer off: the driver's own traffic
// for songs, and the card's features the driver never uses.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quandor {

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seedCardPrograms();

} // namespace quandor
