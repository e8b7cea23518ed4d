/*
 * Follows keystrokes from terminal bytes to make and release codes, one layer at a time. A table
 * drives KeyDecoder alone, with marks for the moments when no byte came; KeyboardLatch is then
 * filled by hand; last, KeyboardReader runs on a real pipe and fills a latch that the test polls,
 * with a five-second limit. Both reader tests destroy or pause the reader before they close the
 * pipe's read end.
 */
#include "machine/key_decoder.h"
#include "machine/keyboard_latch.h"
#include "machine/keyboard_reader.h"
#include "machine/terminal_mode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quandor {
namespace {

constexpr int expire = -1;    // in an input: no byte came in time
constexpr int interrupt = -1; // in the expected events: Ctrl-C
constexpr int endOfInput = -2;
constexpr int other = otherKeyCode;

std::vector<int> bytes(const std::string& text, bool thenExpire = false) {
    std::vector<int> input(text.begin(), text.end());
    // Plain char may be signed: 0xC3 would arrive as -61, and 0xFF as -1, which decode would take
    // for expire. The cast gives 195 and 255.
    for (int& b : input) b = static_cast<unsigned char>(b);
    if (thenExpire) input.push_back(expire);
    return input;
}

// A new decoder for each call keeps an unfinished sequence from leaking into the next case. A byte
// may yield no event: the three bytes of Esc [ A give the single code 0x48.
std::vector<int> decode(const std::vector<int>& input) {
    KeyDecoder decoder;
    std::vector<int> out;
    auto take = [&](const std::vector<KeyEvent>& events) {
        for (const KeyEvent& e : events) {
            switch (e.kind) {
            case KeyEvent::Kind::key: out.push_back(e.makeCode); break;
            case KeyEvent::Kind::interrupt: out.push_back(interrupt); break;
            case KeyEvent::Kind::endOfInput: out.push_back(endOfInput); break;
            }
        }
    };
    // The mark is tested before the cast, which would turn -1 into the byte 0xFF.
    for (int b : input) take(b == expire ? decoder.expire() : decoder.feed(static_cast<std::uint8_t>(b)));
    return out;
}

std::string hex(const std::vector<int>& codes) {
    std::string text;
    char item[8];
    for (int c : codes) {
        // The mask holds this to two digits, so a space, the digits and the terminator fit in
        // item. For a negative marker this text is dropped and the number itself, such as -1, is
        // added.
        std::snprintf(item, sizeof item, "%s%02x", text.empty() ? "" : " ", c & 0xFF);
        text += c < 0 ? (text.empty() ? "" : " ") + std::to_string(c) : item;
    }
    return text;
}

struct DecodeCase {
    const char* what;
    std::vector<int> input;
    std::vector<int> expected;
};

TEST(KeyDecoder, BytesToMakeCodes) {
    // Rows list make codes only, without releases. A hex escape in a literal swallows every hex
    // digit after it, so a new row with Esc directly before a digit or a letter from a to f needs
    // the literal split in two.
    const std::vector<DecodeCase> cases = {
        {"the prompts' keys", bytes("yYnN1234567"), {0x15, 0x15, 0x31, 0x31, 2, 3, 4, 5, 6, 7, 8}},
        {"the other digits", bytes("890"), {0x09, 0x0A, 0x0B}},
        {"letter rows",
         bytes("qpalzmQPALZM"),
         {0x10, 0x19, 0x1E, 0x26, 0x2C, 0x32, 0x10, 0x19, 0x1E, 0x26, 0x2C, 0x32}},
        {"Enter both ways, space", bytes("\r\n "), {0x1C, 0x1C, 0x39}},
        {"shifted symbols and bytes above ASCII act on nothing", bytes("!@\xc3\xa9"), {other, other, other, other}},
        {"a lone Esc once no byte follows", bytes("\x1b", true), {0x01}},
        {"a lone Esc then a key", {0x1b, expire, 'y'}, {0x01, 0x15}},
        {"Esc twice", bytes("\x1b\x1b", true), {0x01, 0x01}},
        {"arrow keys are not Esc", bytes("\x1b[A\x1b[B\x1b[C\x1b[D"), {0x48, 0x50, 0x4D, 0x4B}},
        {"application-mode keys", bytes("\x1bOA\x1bOP\x1bOS"), {0x48, 0x3B, 0x3E}},
        {"editing and function keys", bytes("\x1b[3~\x1b[5~\x1b[15~\x1b[24~"), {0x53, 0x49, 0x3F, 0x58}},
        {"F1 to F12 as xterm sends them",
         bytes("\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"
               "\x1b[23~\x1b[24~"),
         {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58}},
        {"F1 to F5 in the older numbered form",
         bytes("\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"),
         {0x3B, 0x3C, 0x3D, 0x3E, 0x3F}},
        {"F6 to F10 with Shift or Ctrl",
         bytes("\x1b[17;2~\x1b[18;5~\x1b[19;2~\x1b[20;5~\x1b[21;2~"),
         {0x40, 0x41, 0x42, 0x43, 0x44}},
        {"the gaps in the numbering are no keys",
         bytes("\x1b[16~\x1b[22~\x1b[10~\x1b[25~"),
         {other, other, other, other}},
        {"a key with modifiers", bytes("\x1b[1;5A"), {0x48}},
        {"an unknown sequence is one key", bytes("\x1b[99~y"), {other, 0x15}},
        {"Alt with a key", bytes("\x1bx"), {other}},
        {"a sequence cut short", bytes("\x1b[", true), {other}},
        {"a sequence broken by a control byte", bytes("\x1b[1\x01y"), {other, 0x15}},
        {"a sequence too long to be one", bytes("\x1b[" + std::string(17, '1') + "y"), {other, 0x15}},
        {"Ctrl-C and Ctrl-D", bytes("\x03\x04"), {interrupt, endOfInput}},
    };
    for (const DecodeCase& c : cases) {
        std::vector<int> got = decode(c.input);
        EXPECT_EQ(got, c.expected) << c.what << ": got " << hex(got) << ", expected " << hex(c.expected);
    }
}

TEST(KeyboardLatch, QuickPressReleasePressIsSeenWhole) {
    KeyboardLatch latch;
    bool fresh = true;
    EXPECT_EQ(latch.read(fresh), 0x00);
    EXPECT_FALSE(fresh);
    latch.press(0x15);
    // press leaves two codes, 0x15 and its release 0x15 + 0x80 = 0x95, while push leaves just the
    // one it is given. The four reads below therefore see three fresh codes and one stale repeat.
    latch.push(0x15);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        seen.push_back(latch.read(fresh));
        seen.push_back(fresh);
    }
    // The latch keeps the last code once nothing new came.
    EXPECT_EQ(seen, (std::vector<int>{0x15, 1, 0x95, 1, 0x15, 1, 0x15, 0}));
}

TEST(KeyboardReaderTest, MakeAndReleaseCodesThenEscAtTheEndOfInput) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    KeyboardLatch latch;
    std::atomic<int> interrupts{0};
    {
        // The callback runs while the test merely sleeps, hence the atomic counter. The inner
        // scope destroys the reader before fds[0] is closed.
        KeyboardReader reader(fds[0], latch, [&] { ++interrupts; });
        reader.resume();
        ASSERT_EQ(::write(fds[1], "y\x03\x1b", 3), 3);
        ::close(fds[1]);
        std::vector<int> got;
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!reader.atEnd() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Drained only after the wait for atEnd, since the first read with nothing fresh ends the
        // loop: begun earlier, it could stop between two codes.
        for (;;) {
            bool fresh = false;
            std::uint8_t code = latch.read(fresh);
            if (!fresh) break;
            got.push_back(code);
        }
        // y, the Esc that the end of input left alone, then the end itself.
        EXPECT_EQ(got, (std::vector<int>{0x15, 0x95, 0x01, 0x81, 0x01})) << hex(got);
        EXPECT_EQ(interrupts, 1);
        EXPECT_TRUE(reader.atEnd());
    }
    ::close(fds[0]);
}

TEST(KeyboardReaderTest, PausedReaderLeavesTheInputToSomeoneElse) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    KeyboardLatch latch;
    KeyboardReader reader(fds[0], latch, [] {});
    reader.resume();
    ASSERT_EQ(::write(fds[1], "n", 1), 1);
    bool fresh = false;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<int> got;
    // Waits for both codes of n, make 0x31 and release 0xB1; a release left unread would look like
    // fresh input after the pause.
    while (got.size() < 2 && std::chrono::steady_clock::now() < giveUp) {
        std::uint8_t code = latch.read(fresh);
        if (fresh) got.push_back(code);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(got, (std::vector<int>{0x31, 0xB1}));

    reader.pause();
    ASSERT_EQ(::write(fds[1], "y", 1), 1);
    char byte = 0;
    // Relies on pause having stopped the reader's reads by the time it returns. The pipe blocks
    // when empty, so this read comes back because the byte is still there.
    EXPECT_EQ(::read(fds[0], &byte, 1), 1); // still there for the child
    EXPECT_EQ(byte, 'y');
    latch.read(fresh);
    EXPECT_FALSE(fresh);

    reader.resume();
    ASSERT_EQ(::write(fds[1], "1", 1), 1);
    got.clear();
    giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Stops at the first code, so the release of 1 may still be in the latch. Getting 0x02 first
    // also shows that y was not decoded as well.
    while (got.empty() && std::chrono::steady_clock::now() < giveUp) {
        std::uint8_t code = latch.read(fresh);
        if (fresh) got.push_back(code);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(got, (std::vector<int>{0x02}));
    ::close(fds[1]);
    // The reader object outlives the close below, so it has to let go of the descriptor first.
    reader.pause();
    ::close(fds[0]);
}

} // namespace
} // namespace quandor
