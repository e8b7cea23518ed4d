// What the timer thread drives: interruptArrived with interrupts held off for
// everyone else, once per interrupt; interruptDone (once after each batch of
// interrupts delivered back to back) and renderSlice with them open again,
// so that sound output never holds up the main flow's CLI.
#pragma once

namespace quandor {

class InterruptTarget {
public:
    virtual ~InterruptTarget() = default;
    virtual void interruptArrived() = 0;
    virtual void interruptDone() {}
    virtual void renderSlice() = 0;
};

} // namespace quandor
