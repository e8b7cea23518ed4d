// The device thread's loop on a scripted device: which opens it tries, how
// long it waits between them, and what it counts, with no sound server and
// no real waiting.
#include "audio/device_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <utility>

namespace quandor {
namespace {

using std::chrono::milliseconds;

// Answers the loop from a script: each open's outcome in turn, and whether
// an open device is lost at its next poll. Logs what the loop does; stops it
// once the script's opens are used up and the last device was polled.
class ScriptedPort final : public DevicePort {
public:
    explicit ScriptedPort(std::deque<bool> opens) : opens_(std::move(opens)) {}

    bool open(std::string& error) override {
        bool opened = !opens_.empty() && opens_.front();
        if (!opens_.empty()) opens_.pop_front();
        note(opened ? "open" : "no device");
        if (!opened) error = "no device";
        // Every device but the last is lost at its first poll.
        loseAtPoll_ = !opens_.empty();
        return opened;
    }
    void firstTried(bool opened, const std::string& error) override {
        note(std::string("first: ") + (opened ? "opened" : error));
    }
    bool lost() override { return loseAtPoll_; }
    void close() override { note("close"); }
    bool stopWithin(Duration wait) override {
        if (wait != deviceStatusEvery)
            note("wait " + std::to_string(std::chrono::duration_cast<milliseconds>(wait).count()));
        // The script is done once the last open device was polled.
        return opens_.empty() && wait == deviceStatusEvery;
    }

    std::string log; // what the loop did, ", " between the steps

private:
    void note(const std::string& step) { log += (log.empty() ? "" : ", ") + step; }

    std::deque<bool> opens_;
    bool loseAtPoll_ = false;
};

// A server that went away twice: the first time it stays away long enough
// for the back-off to reach its longest wait; after it came back, the second
// time the back-off starts from its first wait again. Only the opens after
// the first count as reopens.
TEST(DeviceLoop, BacksOffFromTheFirstWaitAfterEveryOpenAndCountsOnlyReopens) {
    DeviceFeed feed(FeedLayout{});
    ScriptedPort port({true, false, false, false, false, false, true, false, true});
    runDeviceLoop(port, feed);
    EXPECT_EQ(port.log, "open, first: opened, "
                        // lost, and the server away for a while
                        "close, wait 100, no device, wait 100, no device, wait 200, no device, wait 400, "
                        "no device, wait 800, no device, wait 800, open, "
                        // lost again: the back-off starts over
                        "close, wait 100, no device, wait 100, open, close");
    EXPECT_EQ(feed.counts().reopens, 2u) << "three opens, the first no reopen";
}

// No device at the first try: the loop ends at once, says why, and the sink
// is not made; nothing is retried or counted.
TEST(DeviceLoop, AFirstOpenThatFailsEndsTheLoop) {
    DeviceFeed feed(FeedLayout{});
    ScriptedPort port({false, true});
    runDeviceLoop(port, feed);
    EXPECT_EQ(port.log, "no device, first: no device");
    EXPECT_FALSE(feed.counts().any());
}

} // namespace
} // namespace quandor
