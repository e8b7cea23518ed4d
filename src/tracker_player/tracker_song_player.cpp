/*
 * Plays a module from the timer interrupt. Starting reads the file into a Module, picks the replay
 * for its form, sets up the card's voices and takes over the timer vector. From then on each
 * interrupt adds to accumulator_, and when that reaches a tick's length the replay runs one tick;
 * the voice passes carry the result to the card on later interrupts. The position, pace and
 * waiting-time queries read the same replay and accumulator, and stop() hands the timer back and
 * leaves a fresh replay behind.
 */
#include "tracker_player/tracker_song_player.h"

#include "platform/timing.h"
#include "tracker_module/module_reader.h"
#include "tracker_player/replay.h"
#include "tracker_player/s3m_replay.h"
#include "tracker_player/xm_replay.h"

#include <limits>

namespace quandor::tracker {
namespace {

constexpr std::uint16_t standardDivisor = 0; // 65,536: the timer's own 18.2 Hz
constexpr unsigned chainInterval = 55;       // 55 x 1193 is close to 65,536
// Both count interrupts since the last tick, so a tick must last more than four of them for the
// update to happen. At tempo 255 and divisor 1193 a tick is about 9.8 interrupts long.
constexpr unsigned rampDownInterrupt = 1;
constexpr unsigned updateInterrupt = 4;
// The largest count 16 bits hold; a read that returns less marks the end of the file.
constexpr std::uint16_t readChunk = 65'535;

// Halving pitClockHz x 5 must leave no remainder, or each tick would be slightly short and the
// song would drift.
static_assert(tickClocks * 2 == pitClockHz * 5);

} // namespace

const char* loadErrorText(std::uint16_t code) {
    switch (static_cast<LoadError>(code)) {
    case LoadError::none: return "no error";
    case LoadError::cannotOpen: return "the file cannot be opened";
    case LoadError::cannotRead: return "the file cannot be read";
    case LoadError::notAModule: return "the file is not a module the reader takes";
    case LoadError::notAMod: return "the module's form is not one the player plays";
    case LoadError::badChannels: return "the module does not have 1 to 32 channels";
    }
    return "unknown error";
}

namespace {

// The replay of a module's form; none for a form not played.
std::unique_ptr<SongReplay> replayFor(ModuleForm form) {
    switch (form) {
    case ModuleForm::mod: return std::make_unique<Replay>();
    case ModuleForm::s3m: return std::make_unique<S3mReplay>();
    case ModuleForm::xm: return std::make_unique<XmReplay>();
    }
    return nullptr;
}

} // namespace

// A replay exists from the start, because step(), position() and view() use replay_ without a null
// check even when no song plays.
TrackerSongPlayer::TrackerSongPlayer(Platform& platform, CardPortIo& ports)
    : platform_(platform), card_(ports), replay_(std::make_unique<Replay>()) {}

TrackerSongPlayer::~TrackerSongPlayer() {
    if (hooked_) stop();
}

song::SongPlayer::Started TrackerSongPlayer::start(std::uint16_t port, const char* fileName) {
    std::uint16_t handle = 0;
    if (!platform_.openFile(fileName, handle)) return {false, static_cast<std::uint16_t>(LoadError::cannotOpen)};
    std::vector<std::uint8_t> bytes;
    for (;;) {
        const std::size_t at = bytes.size();
        // The buffer grows by a full chunk before the read and shrinks to what came. A file of
        // exactly 65,535 bytes takes a second read, which returns 0 and ends the loop.
        bytes.resize(at + readChunk);
        const std::uint16_t got = platform_.readFile(handle, bytes.data() + at, readChunk);
        bytes.resize(at + got);
        if (got < readChunk) break;
    }
    platform_.closeFile(handle);
    Module module;
    if (!readModule(bytes, module, readError_)) return {false, static_cast<std::uint16_t>(LoadError::notAModule)};
    return start(port, std::move(module));
}

song::SongPlayer::Started TrackerSongPlayer::start(std::uint16_t port, Module module) {
    if (hooked_) stop();
    // The form and channel count are checked before module_ is replaced, but a song that was
    // playing has already been stopped by then.
    std::unique_ptr<SongReplay> replay = replayFor(module.form);
    if (!replay) return {false, static_cast<std::uint16_t>(LoadError::notAMod)};
    if (module.channels < 1 || module.channels > maxChannels)
        return {false, static_cast<std::uint16_t>(LoadError::badChannels)};
    module_ = std::move(module);
    notices_ = module_.notices;
    card_.cardPort = port;
    for (std::string& notice : voices_.setUp(card_, module_)) notices_.push_back(std::move(notice));
    replay_ = std::move(replay);
    // begin() gets module_, not the parameter, since the replay keeps a pointer to the module it
    // is given.
    replay_->begin(module_);
    muted_.reset();

    // The vector, the divisor and the accumulator change with interrupts off, so that entry()
    // cannot run on a half-set state.
    platform_.disableInterrupts();
    chainCountdown_ = chainInterval;
    saved_ = platform_.readTimerVector();
    platform_.writeTimerVector(TimerHandler{&TrackerSongPlayer::entry, this});
    hooked_ = true;
    platform_.setTimerDivisor(playerTimerDivisor);
    // The song's first tick falls on the first interrupt.
    accumulator_ = tickClocks - step();
    sinceTick_ = 0;
    setMixControl(card_, mixOutputOn);
    platform_.enableInterrupts();
    return {true, 0};
}

// The vector is restored before the module is emptied: once interrupts are on again, no tick can
// read the module while it goes away.
void TrackerSongPlayer::stop() {
    if (!hooked_) return;
    platform_.disableInterrupts();
    setMixControl(card_, mixOutputOff);
    platform_.setTimerDivisor(standardDivisor);
    platform_.writeTimerVector(saved_);
    hooked_ = false;
    platform_.enableInterrupts();
    voices_.silence(card_);
    module_ = Module{};
    replay_ = std::make_unique<Replay>();
}

void TrackerSongPlayer::entry(void* context) { static_cast<TrackerSongPlayer*>(context)->interrupt(); }

// Runs about 1000 times a second. The step uses the tempo in force before the tick, so a tempo set
// by a row counts from the next interrupt on.
void TrackerSongPlayer::interrupt() {
    platform_.acknowledgeInterrupt();
    platform_.enableInterrupts();
    ++sinceTick_;
    accumulator_ += step();
    // One job an interrupt: the tick, the fade of what will jump, the voices' update.
    if (accumulator_ >= tickClocks) {
        // The remainder is kept, not cleared, so rounding to whole interrupts never adds up over
        // the song.
        accumulator_ -= tickClocks;
        sinceTick_ = 0;
        replay_->tick();
        voices_.writeSampleChanges(card_, *replay_);
    } else if (sinceTick_ == rampDownInterrupt) {
        voices_.rampDown(card_, *replay_);
    } else if (sinceTick_ == updateInterrupt) {
        voices_.update(card_, *replay_, muted_);
    }
    // The saved handler is called on one interrupt in 55, which keeps its usual rate of about 18.2
    // calls a second.
    if (--chainCountdown_ == 0) {
        chainCountdown_ = chainInterval;
        platform_.chainToSavedHandler(saved_);
    }
}

// Makes the same comparison that interrupt() will make next, without changing anything.
bool TrackerSongPlayer::nextInterruptReadsRow() const {
    return hooked_ && replay_->nextTickReadsRow() && accumulator_ + step() >= tickClocks;
}

std::uint64_t TrackerSongPlayer::interruptsBeforeNextRow() const {
    if (!hooked_) return 0;
    if (replay_->ending()) return std::numeric_limits<std::uint64_t>::max();
    // Tick j from now falls on the first interrupt n with accumulator + n x step >= j x tickClocks.
    const std::uint64_t ticks = replay_->ticksBeforeRow() + 1u;
    const std::uint64_t needed = ticks * tickClocks - accumulator_;
    // Rounds up to the interrupt that reads the row, then takes that one off. Right after start()
    // needed equals one step, which gives 0: the very next interrupt reads the row.
    return (needed + step() - 1) / step() - 1;
}

song::SongPosition TrackerSongPlayer::position() const {
    return {static_cast<std::uint16_t>(replay_->orderShown()), static_cast<std::uint16_t>(replay_->rowShown())};
}

song::SongPace TrackerSongPlayer::pace() const {
    return {static_cast<std::uint16_t>(replay_->speed()), static_cast<std::uint32_t>(step()),
            static_cast<std::uint16_t>(replay_->tempo())};
}

unsigned TrackerSongPlayer::songLength() const { return static_cast<unsigned>(module_.orders.size()); }

// The accumulator is left alone, so the next tick still falls when it was due. Only the pace's
// speed and tempo are used.
void TrackerSongPlayer::seekToOrder(std::uint16_t order, song::SongPace pace) {
    if (!hooked_) return;
    replay_->seek(order, pace.speed, pace.tempo);
}

song::SongView TrackerSongPlayer::view() const {
    song::SongView view;
    view.position = position();
    view.songLength = songLength();
    view.speed = static_cast<std::uint16_t>(replay_->speed());
    view.tick = static_cast<std::uint16_t>(replay_->tickInRow());
    view.ticksPlayed = replay_->ticksPlayed();
    view.ticksPerSecond = replay_->tempo() / 2.5;
    view.beatsPerMinute = replay_->tempo();
    if (!hooked_) return view;
    view.channelCount = replay_->channelCount();
    for (unsigned c = 0; c < view.channelCount; ++c) {
        const ReplayChannel& ch = replay_->channel(c);
        song::SongView::Channel& shown = view.channels[c];
        shown.instrument = ch.instrument;
        shown.period = ch.outPeriod;
        shown.volume = static_cast<std::uint16_t>(muted_[c] ? 0 : ch.outVolume);
        shown.muted = muted_[c];
        shown.pan = ch.pan;
        shown.note = ch.note;
        shown.command = ch.effect;
        shown.param = ch.param;
    }
    const unsigned order = replay_->orderShown();
    if (order < 1 || order > module_.orders.size()) return view;
    view.pattern = module_.orders[order - 1];
    if (view.pattern >= module_.patterns.size()) return view;
    const Pattern& pattern = module_.patterns[view.pattern];
    // A pattern with fewer cells than its rows and channels need is shown without cells, so a
    // reader can index by row and channel.
    if (pattern.cells.size() < std::size_t{pattern.rows} * view.channelCount) return view;
    view.cells.reserve(pattern.cells.size());
    for (const Cell& cell : pattern.cells)
        view.cells.push_back({cell.period, cell.instrument, cell.effect, cell.param, cell.note, cell.volume});
    return view;
}

// Takes effect at the next voice update; start() clears the mutes.
void TrackerSongPlayer::setMuted(unsigned channel, bool muted) {
    if (channel < maxChannels) muted_[channel] = muted;
}

std::unique_ptr<song::SongPlayer> makeTrackerPlayer(Platform& platform, CardPortIo& ports) {
    return std::make_unique<TrackerSongPlayer>(platform, ports);
}

} // namespace quandor::tracker
