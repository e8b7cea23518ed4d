/*
 * Times a song one interrupt at a time and boils the measurements down to figures per job.
 * timeJobs replays the song from its start on every pass, files each interrupt under a job with
 * jobOf and keeps its fastest and slowest time. The fastest times then go to summarise in groups,
 * one per job, and those of the player ticks once more, split by whether the song position moved.
 */
#include "job_timing.h"

#include "sinks.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

namespace quandor::bench {

namespace {

// Takes the list by value because it sorts it. Nanoseconds go in and microseconds come out; an
// empty list gives a count of 0 and zero times. worstSeenUs is left at 0 for the caller.
JobTimes summarise(std::vector<std::int64_t> nanoseconds) {
    JobTimes times;
    times.count = nanoseconds.size();
    if (nanoseconds.empty()) return times;
    std::sort(nanoseconds.begin(), nanoseconds.end());
    auto rank = [&](std::size_t perMille) {
        // Adding 999 rounds the division up. With 3 times, 500 gives 2499 / 1000 = 2, the middle
        // one, and 999 gives 3996 / 1000 = 3, the largest.
        std::size_t index = (nanoseconds.size() * perMille + 999) / 1000; // nearest rank, 1-based
        return static_cast<double>(nanoseconds[std::max<std::size_t>(index, 1) - 1]) / 1000.0;
    };
    times.medianUs = rank(500);
    times.p999Us = rank(999);
    times.maxUs = static_cast<double>(nanoseconds.back()) / 1000.0;
    return times;
}

} // namespace

const char* jobName(Job job) {
    switch (job) {
    case Job::playerTick: return "player tick";
    case Job::rampDownVoices: return "rampDownVoices";
    case Job::updateVoices: return "updateVoices";
    case Job::none: return "no job";
    }
    return "";
}

Job jobOf(std::uint16_t msSinceTickBefore, std::uint16_t msSinceTickAfter) {
    // Tested first, so a step from 4 to 0 counts as a player tick and not as updateVoices.
    if (msSinceTickAfter == 0) return Job::playerTick;
    if (msSinceTickBefore == 3 && msSinceTickAfter == 4) return Job::rampDownVoices;
    // updateVoices leaves its channel bit behind, never 5.
    if (msSinceTickBefore == 4 && msSinceTickAfter != 5) return Job::updateVoices;
    return Job::none;
}

JobReport timeJobs(const SongFolder& folder, const char* fileName, std::uint64_t interrupts, int passes) {
    using Clock = std::chrono::steady_clock;
    JobReport report;
    report.interrupts = interrupts;
    report.passes = passes;
    std::vector<Job> jobs(interrupts, Job::none);
    std::vector<bool> readRow(interrupts, false);
    std::vector<std::int64_t> fastest(interrupts, std::numeric_limits<std::int64_t>::max());
    std::vector<std::int64_t> slowest(interrupts, 0);

    for (int pass = 0; pass < passes; ++pass) {
        CountingSink sink;
        SongRun run(folder, fileName, &sink);
        // Every early return leaves report.ok false, which tells the caller that the figures are
        // not to be used.
        if (!run.playing()) return report;
        HeadlessMachine& machine = run.machine();
        for (std::uint64_t k = 0; k < interrupts; ++k) {
            const PlayerState& state = run.state();
            // Copied before the call, because the same state is read again afterwards to see what
            // the interrupt changed.
            std::uint16_t before = state.msSinceTick;
            std::uint32_t rowPointer = state.rowPointer;
            std::uint16_t row = state.row;
            std::uint16_t order = state.orderPosition;
            Clock::time_point start = Clock::now();
            machine.deliverInterrupts(1);
            Clock::time_point end = Clock::now();
            Job job = jobOf(before, state.msSinceTick);
            if (pass == 0) {
                jobs[k] = job;
                readRow[k] = state.rowPointer != rowPointer || state.row != row || state.orderPosition != order;
            } else if (jobs[k] != job) return report; // the song did not repeat itself
            auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
            fastest[k] = std::min<std::int64_t>(fastest[k], took);
            slowest[k] = std::max<std::int64_t>(slowest[k], took);
        }
    }

    for (Job job : allJobs) {
        std::vector<std::int64_t> times;
        std::int64_t worst = 0;
        for (std::uint64_t k = 0; k < interrupts; ++k) {
            if (jobs[k] != job) continue;
            times.push_back(fastest[k]);
            worst = std::max(worst, slowest[k]);
        }
        JobTimes& figures = report.jobs[static_cast<std::size_t>(job)];
        // This replaces the whole struct, so worstSeenUs can only be set after it.
        figures = summarise(std::move(times));
        figures.worstSeenUs = static_cast<double>(worst) / 1000.0;
    }
    auto playerTicks = [&](bool rows) {
        std::vector<std::int64_t> times;
        for (std::uint64_t k = 0; k < interrupts; ++k)
            if (jobs[k] == Job::playerTick && readRow[k] == rows) times.push_back(fastest[k]);
        return summarise(std::move(times));
    };
    report.rowTicks = playerTicks(true);
    report.effectTicks = playerTicks(false);
    report.ok = true;
    return report;
}

} // namespace quandor::bench
