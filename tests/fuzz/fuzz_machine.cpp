/*
 * Stands in for the PC under a song player: DOS memory and file calls, the timer vector and the
 * sound card's ports, all in one process. Port accesses reach the emulated card stamped with the
 * current emulated time, which moves only when interrupts are delivered; each delivery then calls
 * whatever handler is in the vector. Memory is a list of blocks in address order over one arena,
 * and files are read positions in the input's bytes. Block list, handles and time carry over
 * between inputs, so each input has to release what it took before the next begins.
 */
#include "fuzz_machine.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace quandor {

namespace {
constexpr std::uint32_t programParagraphs = 0x400;        // the program's own block, as after its shrink
constexpr std::uint32_t programFreeParagraphs = 600 * 64; // 600 KB for its allocations
// Arena paragraph 0 appears at this segment. The arena holds 0x400 + 0x9600 paragraphs, so
// segments stay below 0xAA00 and fit in 16 bits.
constexpr std::uint16_t firstSegment = 0x1000;
constexpr std::uint16_t firstHandle = 5; // 0 to 4 are DOS's own
// Marks a free handle slot; 0 cannot, being the position of a file just opened.
constexpr std::size_t closed = std::numeric_limits<std::size_t>::max();
constexpr std::uint8_t escScanCode = 0x01;

// The timer counts a divisor of 0 as 65,536, the slow BIOS rate that beginInput sets.
std::uint64_t divisorTicks(std::uint16_t divisor) { return divisor == 0 ? 0x10000u : divisor; }
} // namespace

FuzzMachine::FuzzMachine()
    : card_(CardMode::authentic),
      arena_((programParagraphs + programFreeParagraphs) * 16u), bios_{&FuzzMachine::biosTick, this}, vector_{bios_} {
    // Block 0 is the program's own and stays at the front; resizeProgramMemory and freeMemory rely
    // on that.
    blocks_.push_back({0, programParagraphs, true});
    blocks_.push_back({programParagraphs, programFreeParagraphs, false});
}

FuzzMachine::~FuzzMachine() = default;

void FuzzMachine::biosTick(void*) {}

void FuzzMachine::beginInput(const std::uint8_t* data, std::size_t size) {
    file_ = data;
    fileSize_ = size;
    vector_ = bios_;
    divisor_ = 0;
    interruptsEnabled_ = true;
}

int FuzzMachine::openHandles() const {
    return static_cast<int>(std::count_if(open_.begin(), open_.end(), [](std::size_t p) { return p != closed; }));
}

std::uint32_t FuzzMachine::freeParagraphs() const {
    std::uint32_t total = 0;
    for (const Block& b : blocks_)
        if (!b.used) total += b.paragraphs;
    return total;
}

// The free total alone would miss fragmentation or a resized program block: shrinking that to
// 0x300 leaves 0x9700 paragraphs free, which fails here too.
bool FuzzMachine::givenBack() const {
    // One free block of it all: what was freed merged back as well.
    const bool memoryFree = blocks_.size() == 2 && !blocks_[1].used && blocks_[1].paragraphs == programFreeParagraphs;
    return openHandles() == 0 && memoryFree && timerVectorRestored() && interruptsEnabled_;
}

void FuzzMachine::deliverInterrupts(int count) {
    for (int i = 0; i < count; ++i) {
        time_ += divisorTicks(divisor_);
        // Vector and divisor are read afresh each round, so a handler that changes either affects
        // the next interrupt. The copy keeps the call intact if the handler replaces the vector.
        const TimerHandler handler = vector_;
        if (handler.entry) handler.entry(handler.context);
    }
    // Brings the card up to the last interrupt even when the handler touched no port.
    card_.advanceTo(time_);
    card_.takeFrames(taken_);
}

namespace {
// The card's offset for a port.
std::uint16_t cardOffset(std::uint16_t port) { return static_cast<std::uint16_t>(port - FuzzMachine::cardBase); }
} // namespace

// Out of line: its temporaries would otherwise cost every access the stack checks.
void FuzzMachine::record(std::uint32_t kind, std::uint16_t port, std::uint16_t value) {
    traffic->insert(traffic->end(), {kind, port, value});
}

void FuzzMachine::cardWrite8(std::uint16_t port, std::uint8_t value) {
    ++cardWrites_;
    if (traffic) record(0, port, value);
    card_.write8(time_, cardOffset(port), value);
}

void FuzzMachine::cardWrite16(std::uint16_t port, std::uint16_t value) {
    ++cardWrites_;
    if (traffic) record(1, port, value);
    card_.write16(time_, cardOffset(port), value);
}

std::uint8_t FuzzMachine::cardRead8(std::uint16_t port) {
    // Read before recording, since the record includes the value the card returned.
    const std::uint8_t value = card_.read8(time_, cardOffset(port));
    if (traffic) record(2, port, value);
    return value;
}

std::uint16_t FuzzMachine::cardRead16(std::uint16_t port) {
    const std::uint16_t value = card_.read16(time_, cardOffset(port));
    if (traffic) record(3, port, value);
    return value;
}

EntryRegisters FuzzMachine::entryRegisters() {
    // The second value is 0x13C0, 0x40 paragraphs before the block's end; the third, 0x400 bytes,
    // spans exactly those paragraphs.
    return {firstSegment, static_cast<std::uint16_t>(firstSegment + programParagraphs - 0x40), 0x0400};
}

void FuzzMachine::printText(const char*) {}
void FuzzMachine::setTextMode() {}

bool FuzzMachine::resizeProgramMemory(std::uint16_t paragraphs) {
    // The program's block grows into free space right after it, or shrinks.
    Block& own = blocks_.front();
    const bool nextFree = blocks_.size() > 1 && !blocks_[1].used;
    const std::uint32_t room = own.paragraphs + (nextFree ? blocks_[1].paragraphs : 0);
    if (paragraphs > room) return false;
    // The free neighbour is removed and rebuilt from what is left over: shrinking 0x400 to 0x300
    // beside 0x9600 free gives one free block of 0x9700 at 0x300. The size is set before the
    // insert, which may move the blocks and leave the reference dangling.
    if (nextFree) blocks_.erase(blocks_.begin() + 1);
    own.paragraphs = paragraphs;
    if (room > paragraphs) blocks_.insert(blocks_.begin() + 1, {paragraphs, room - paragraphs, false});
    return true;
}

bool FuzzMachine::allocateMemory(std::uint16_t paragraphs, MemoryBlock& block) {
    auto free = std::find_if(blocks_.begin(), blocks_.end(),
                             [&](const Block& b) { return !b.used && b.paragraphs >= paragraphs; });
    if (free == blocks_.end()) return false;
    // Taken from the low end of the free block, and copied before its start moves. On a new
    // machine a request for 0x10 gets start 0x400, segment 0x1400, and leaves 0x95F0 free at
    // 0x410.
    const Block used{free->start, paragraphs, true};
    free->start += paragraphs;
    free->paragraphs -= paragraphs;
    // After an erase the iterator names the following block, so the insert below still keeps
    // address order.
    if (free->paragraphs == 0) free = blocks_.erase(free);
    blocks_.insert(free, used);
    block.segment = static_cast<std::uint16_t>(firstSegment + used.start);
    block.bytes = arena_.data() + used.start * 16u;
    block.paragraphs = paragraphs;
    // DOS gives no cleared memory; a fixed fill keeps what the input before left out of it.
    std::fill_n(block.bytes, paragraphs * 16u, std::uint8_t{0xCC});
    return true;
}

bool FuzzMachine::freeMemory(const MemoryBlock& block) {
    const std::uint32_t start = static_cast<std::uint32_t>(block.segment - firstSegment);
    // The search skips the program's own block, which also guarantees a predecessor for the merge
    // below. A segment under firstSegment wraps to a huge start and matches nothing.
    auto it =
        std::find_if(blocks_.begin() + 1, blocks_.end(), [&](const Block& b) { return b.used && b.start == start; });
    if (it == blocks_.end()) return false;
    it->used = false;
    // Merging both ways keeps free blocks from touching, which resizeProgramMemory needs because
    // it looks only one block ahead.
    if (auto next = it + 1; next != blocks_.end() && !next->used) {
        it->paragraphs += next->paragraphs;
        it = blocks_.erase(next) - 1;
    }
    if (auto previous = it - 1; !previous->used) {
        previous->paragraphs += it->paragraphs;
        blocks_.erase(it);
    }
    return true;
}

bool FuzzMachine::runProgram(const char*, const ExecParameterBlock&) { return false; }

// Throwing satisfies the noreturn promise without ending the process; the caller has to catch it.
void FuzzMachine::exitProgram(std::uint8_t code) { throw ProgramExit{code}; }

bool FuzzMachine::openFile(const char* name, std::uint16_t& handle) {
    // The name must match exactly. Opening it again gives another handle with its own position
    // over the same bytes.
    if (!name || std::string_view(name) != songName) return false;
    // The lowest free handle, as DOS gives it.
    auto slot = std::find(open_.begin(), open_.end(), closed);
    if (slot == open_.end()) slot = open_.insert(open_.end(), closed);
    *slot = 0;
    handle = static_cast<std::uint16_t>(firstHandle + (slot - open_.begin()));
    return true;
}

std::uint16_t FuzzMachine::readFile(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
    // A handle below firstHandle wraps here, so it is tested before the slot is used.
    const std::size_t slot = static_cast<std::size_t>(handle - firstHandle);
    if (handle < firstHandle || slot >= open_.size() || open_[slot] == closed) return 0;
    // The inner minimum keeps the subtraction from wrapping. With 100 bytes, position 90 and a
    // count of 64, this reads 10, then 0 from there on; a bad handle also gives 0.
    const std::size_t n = std::min<std::size_t>(count, fileSize_ - std::min(fileSize_, open_[slot]));
    std::copy_n(file_ + open_[slot], n, buffer);
    open_[slot] += n;
    return static_cast<std::uint16_t>(n);
}

bool FuzzMachine::seekFileStart(std::uint16_t handle) {
    const std::size_t slot = static_cast<std::size_t>(handle - firstHandle);
    if (handle < firstHandle || slot >= open_.size() || open_[slot] == closed) return false;
    open_[slot] = 0;
    return true;
}

bool FuzzMachine::closeFile(std::uint16_t handle) {
    const std::size_t slot = static_cast<std::size_t>(handle - firstHandle);
    if (handle < firstHandle || slot >= open_.size() || open_[slot] == closed) return false;
    // The slot stays in the list so that higher handles keep their numbers; closing it twice
    // returns false.
    open_[slot] = closed;
    return true;
}

std::uint8_t FuzzMachine::readKeyboardData() { return escScanCode; }

void FuzzMachine::disableInterrupts() { interruptsEnabled_ = false; }
void FuzzMachine::enableInterrupts() { interruptsEnabled_ = true; }
TimerHandler FuzzMachine::readTimerVector() { return vector_; }

void FuzzMachine::writeTimerVector(TimerHandler handler) {
    vector_ = handler;
    // The frame grid starts when the player's handler goes in, as on the headless machine.
    if (!(handler == bios_)) card_.restartFrameClock(time_);
}

// Takes effect from the next delivered interrupt.
void FuzzMachine::setTimerDivisor(std::uint16_t divisor) { divisor_ = divisor; }
void FuzzMachine::acknowledgeInterrupt() {}

void FuzzMachine::chainToSavedHandler(TimerHandler saved) {
    if (saved.entry) saved.entry(saved.context);
}

} // namespace quandor
