// Ramp limits are the upper 8 bits of the 12-bit volume: ramp start and end
// times 16. An update is "step, then compare", so a ramp started with the
// volume already past its limit makes one step, is clamped and stops.
#include "gus/volume.h"

namespace quandor::gus {

void stepRamp(Voices& voices, unsigned voice) {
    std::uint8_t control = voices.rampControl[voice];
    int volume = voices.volume[voice];
    int increment = voices.rampRate[voice] & 0x3F;
    int low = voices.rampStart[voice] << 4;
    int high = voices.rampEnd[voice] << 4;

    bool down = (control & ramp_control::down) != 0;
    int limit = down ? low : high;
    volume += down ? -increment : increment;
    bool reached = down ? volume <= low : volume >= high;
    if (reached) {
        if (control & ramp_control::irqEnable) {
            control |= ramp_control::irqPending;
        }
        if (!(control & ramp_control::loop)) {
            volume = limit;
            control |= ramp_control::stopped;
        } else if (control & ramp_control::bidirectional) {
            volume = limit;
            control ^= ramp_control::down;
        } else {
            volume = down ? high : low;
        }
    }
    voices.volume[voice] = static_cast<std::uint16_t>(volume);
    voices.rampControl[voice] = control;
}

} // namespace quandor::gus
