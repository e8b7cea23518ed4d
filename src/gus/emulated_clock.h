// The emulated moment as the card asks for it before every port access.
#pragma once

#include "platform/timing.h"

#include <cstdint>

namespace quandor {

// The emulated moment, in timer input clock ticks (pitClockHz) since the
// machine started.
class EmulatedClock {
public:
    virtual ~EmulatedClock() = default;
    virtual std::uint64_t now() const = 0;
};

} // namespace quandor
