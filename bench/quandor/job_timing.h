// The time of each interrupt job: one deliverInterrupts(1) call, which runs
// the handler's job and then the card's rendering up to that moment, timed
// on the monotonic clock. The song is run several times from its start; the
// work of interrupt k is the same on every pass, so the fastest of the
// passes is the job's own cost, without what other processes on the machine
// took from it.
#pragma once

#include "song_run.h"

#include <array>
#include <cstdint>

namespace quandor::bench {

enum class Job { playerTick, rampDownVoices, updateVoices, none };
inline constexpr std::array<Job, 4> allJobs = {Job::playerTick, Job::rampDownVoices, Job::updateVoices, Job::none};
const char* jobName(Job job);

// Which job an interrupt ran, from msSinceTick before and after it.
Job jobOf(std::uint16_t msSinceTickBefore, std::uint16_t msSinceTickAfter);

struct JobTimes {
    std::uint64_t count = 0;
    double medianUs = 0;
    double p999Us = 0; // nearest rank
    double maxUs = 0;
    double worstSeenUs = 0; // the slowest of any pass, interference included
};

struct JobReport {
    bool ok = false;
    std::uint64_t interrupts = 0;
    int passes = 0;
    std::array<JobTimes, allJobs.size()> jobs{};
    // The player ticks split: those that read a row, and the effect ticks.
    JobTimes rowTicks;
    JobTimes effectTicks;
    const JobTimes& of(Job job) const { return jobs[static_cast<std::size_t>(job)]; }
};

JobReport timeJobs(const SongFolder& folder, const char* fileName, std::uint64_t interrupts, int passes);

} // namespace quandor::bench
