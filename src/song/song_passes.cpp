#include "song/song_passes.h"

namespace quandor::song {

bool SongPasses::readAgain(std::uint16_t order, std::uint16_t row) {
    auto& rows = seen_[order & 0xFF];
    const std::size_t bit = row & 63u;
    if (rows.test(bit)) return true;
    rows.set(bit);
    return false;
}

bool SongPasses::rowEndsPass(const PlayerState& state) {
    if (!readAgain(state.orderShown, state.rowShown)) return false;
    ++done_;
    seen_ = {};
    readAgain(state.orderShown, state.rowShown);
    return true;
}

} // namespace quandor::song
