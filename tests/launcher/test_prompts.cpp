// The two questions: which keys act at each, what Esc leaves behind, and the
// port each key selects.
#include "launcher_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace quandor {
namespace {

// Feeds fixed sequences of keyboard scan codes to the launcher and checks where each one leads. A
// table row pairs the keys with an outcome and, with sound, a port. The single parameterized test
// runs a row on a fresh rig, checks the interrupt flag, the key queue and the screen, then
// branches on the outcome to check the exit code, parts and port accesses.
enum class Outcome { escaped, withoutSound, withSound };

struct PromptCase {
    const char* name;
    std::vector<std::uint8_t> keys;
    Outcome outcome;
    std::uint16_t port = 0; // with sound: the port the key selects
};

// A release code is the press code plus 0x80, so 0x95 is Y let go and must not count as Y. Digit n
// selects 0x200 + n * 0x10: scan code 0x05 is key 4, giving 0x240. The deciding key stands last in
// every row.
const PromptCase promptCases[] = {
    {"EscAtFirst", {0x01}, Outcome::escaped},
    {"EscAtFirstAfterOtherKeys", {0x81, 0x95, 0xB1, 0x1C, 0x02, 0x08, 0x01}, Outcome::escaped},
    {"EscAtPort", {0x15, 0x01}, Outcome::escaped},
    {"EscAtPortAfterYNAndKeys890", {0x15, 0x15, 0x31, 0x09, 0x0A, 0x0B, 0x82, 0x01}, Outcome::escaped},
    {"N", {0x31}, Outcome::withoutSound},
    {"NAfterReleasesAndOtherKeys", {0x81, 0x95, 0xB1, 0x02, 0x1C, 0x39, 0x16, 0x31}, Outcome::withoutSound},
    {"Key1", {0x15, 0x02}, Outcome::withSound, 0x210},
    {"Key2", {0x15, 0x03}, Outcome::withSound, 0x220},
    {"Key7", {0x15, 0x08}, Outcome::withSound, 0x270},
    {"PortAfterPassedOverKeys",
     {0x95, 0x15, 0x31, 0x15, 0x09, 0x0A, 0x0B, 0x82, 0x88, 0x81, 0x05},
     Outcome::withSound,
     0x240},
    {"PortKeysAtFirstQuestionPassedOver", {0x02, 0x08, 0x15, 0x04}, Outcome::withSound, 0x230},
};

std::string hexKeys(const std::vector<std::uint8_t>& keys) {
    std::string text;
    for (auto key : keys) {
        // Two hex digits, a space and the terminating zero fill the four bytes exactly.
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x ", key);
        text += byte;
    }
    return text;
}

class Prompts : public ::testing::TestWithParam<PromptCase> {};

TEST_P(Prompts, KeysDecideTheRun) {
    const PromptCase& c = GetParam();
    LauncherRig rig;
    const int code = rig.run(c.keys);
    SCOPED_TRACE("keys " + hexKeys(c.keys));

    EXPECT_EQ(rig.probe.keyReadsWithInterruptsOn, 0) << "the keyboard is polled with interrupts disabled";
    EXPECT_TRUE(rig.fake.interruptsEnabled);
    // Keys left in the queue would mean that an earlier one had already decided the run.
    EXPECT_TRUE(rig.fake.keys.empty()) << "the launcher read past the key that acts";
    const auto events = rig.scriptEvents();
    // Y is the only way to the port question.
    const auto firstY = std::find(c.keys.begin(), c.keys.end(), 0x15);
    const auto firstEscOrN = std::find_if(c.keys.begin(), c.keys.end(), [](auto k) { return k == 0x01 || k == 0x31; });
    // A key that is absent yields end(), so a row with Y and neither Esc nor N still compares as
    // asked, while {0x31} does not.
    const bool askedForPort = firstY < firstEscOrN;
    EXPECT_EQ(rig.fake.screen, std::string(openingText) + (askedForPort ? portPrompt : ""));

    switch (c.outcome) {
    case Outcome::escaped:
        EXPECT_EQ(code, 1);
        EXPECT_EQ(rig.fake.log, (std::vector<std::string>{"resize 1024", "exit 1"}));
        EXPECT_TRUE(rig.ports.lines.empty()) << rig.ports.lines.front();
        EXPECT_TRUE(rig.probe.parts.empty());
        break;
    case Outcome::withoutSound:
        EXPECT_EQ(code, 0);
        EXPECT_EQ(rig.partsRun(), partNames);
        EXPECT_TRUE(rig.ports.lines.empty()) << rig.ports.lines.front();
        // One event per part, plus the text mode and exit events checked next.
        EXPECT_EQ(events.size(), partNames.size() + 2) << "no song opened, no timer set";
        EXPECT_EQ(events.back(), "exit 0");
        EXPECT_EQ(events[events.size() - 2], "text mode");
        EXPECT_EQ(rig.system->launcher.noSoundCard, 0xFF);
        break;
    case Outcome::withSound:
        EXPECT_EQ(code, 0);
        EXPECT_EQ(rig.system->card.cardPort, c.port);
        EXPECT_EQ(rig.partsRun(), partNames);
        // Without this, an empty list would pass the loop below unchecked.
        ASSERT_FALSE(rig.ports.lines.empty());
        for (const auto& line : rig.ports.lines) {
            // The port is the four hex digits after the first space.
            const auto port = static_cast<std::uint16_t>(std::stoul(line.substr(line.find(' ') + 1, 4), nullptr, 16));
            // For port 0x220 the accepted range is 0x220 to 0x327.
            ASSERT_TRUE(port >= c.port && port <= c.port + 0x107) << "access outside the card: " << line;
        }
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Launcher, Prompts, ::testing::ValuesIn(promptCases),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace quandor
