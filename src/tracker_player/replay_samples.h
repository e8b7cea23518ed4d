// The samples as the MOD and S3M replays start them: one sample an
// instrument, and what a start at an offset does.
#pragma once

#include "tracker_module/tracker_module.h"
#include "tracker_player/song_replay.h"

#include <cstddef>
#include <cstdint>

namespace quandor::tracker {

// The first sample of an instrument (0-based) of a form with one sample an
// instrument; none for no such instrument or an empty one.
inline const Sample* firstSample(const Module& module, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= module.instruments.size()) return nullptr;
    const Instrument& instrument = module.instruments[static_cast<std::size_t>(index)];
    return instrument.samples.empty() ? nullptr : &instrument.samples.front();
}

// The sample loops (as the replays see it: a loop of some length).
inline bool sampleLoops(const Sample& s) { return s.loop != LoopKind::none && s.loopLength > 0; }

// A start of the sample at offset (frames): a note, past a looped sample's
// end at its loop's start (offset moved there); a stop for no sample, an
// empty one, or past a one-shot one's end.
inline VoiceStart startAt(const Sample* s, std::uint32_t& offset) {
    if (s == nullptr || s->length == 0) return VoiceStart::stop;
    if (offset >= s->length) {
        if (!sampleLoops(*s)) return VoiceStart::stop;
        offset = s->loopStart;
    }
    return VoiceStart::note;
}

} // namespace quandor::tracker
