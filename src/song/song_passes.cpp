/*
 * Keeps one mark for each order and row read, so that a row met twice ends the pass.
 */
#include "song/song_passes.h"

namespace quandor::song {

bool SongPasses::readAgain(std::uint16_t order, std::uint16_t row) {
    auto& rows = seen_[order & 0xFF];
    const std::size_t bit = row & 0xFFu;
    if (rows.test(bit)) return true;
    rows.set(bit);
    return false;
}

bool SongPasses::rowEndsPass(SongPosition row) {
    if (!readAgain(row.order, row.row)) return false;
    ++done_;
    // Cleared before the row is marked again, so the new pass already holds it.
    seen_ = {};
    readAgain(row.order, row.row);
    return true;
}

} // namespace quandor::song
