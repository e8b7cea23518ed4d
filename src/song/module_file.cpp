/*
 * Splits a path into folder and name and judges from the first bytes whether the file is a tracker
 * module. A known signature settles it at once; otherwise the header must pass as the
 * 15-instrument form. Only when that fails too is the header tried as another signed form, and
 * this changes the reason given, not the verdict.
 */
#include "song/module_file.h"

#include <algorithm>
#include <utility>

namespace quandor::song {

namespace {
// Four channels of 64 rows: the 15-instrument form's pattern.
constexpr std::uint64_t shortPatternBytes = 4 * bytesPerPatternChannel;

// Four letters where the signature goes and 31 sample volumes of at most 64:
// a module of a form this player does not play ("M!K!", "4CHN", "CD81" ...).
bool looksLikeOtherForm(const std::vector<std::uint8_t>& h) {
    // Checked first, since the signature and all 31 volume bytes are then read without further
    // bounds checks.
    if (h.size() < moduleHeaderSize) return false;
    auto letter = [](std::uint8_t c) { return c > 0x20 && c < 0x7F; };
    if (!std::all_of(h.begin() + signatureOffset, h.begin() + signatureOffset + signatureLength, letter)) return false;
    for (int i = 1; i <= longFormInstruments; ++i)
        if (h[recordOffset(i) + recordVolume] > 64) return false;
    return true;
}

bool plausibleShortModule(const ModuleFile& file, std::string& reason);
} // namespace

// "songs/a.mod" gives folder "songs" and name "a.mod"; "/a.mod" keeps "/" as its folder, and a
// bare "a.mod" gets ".".
ModuleFile moduleFile(const std::string& path, std::uint64_t size, std::vector<std::uint8_t> header) {
    ModuleFile file;
    file.path = path;
    std::size_t slash = path.find_last_of('/');
    file.directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    file.name = slash == std::string::npos ? path : path.substr(slash + 1);
    file.size = size;
    file.header = std::move(header);
    return file;
}

bool looksLikeModule(const ModuleFile& file, std::string& reason) {
    const auto& h = file.header;
    if (h.size() >= moduleHeaderSize && findSignature(h.data() + signatureOffset)) return true;
    // The short form's reason goes to a local string, so the caller's reason stays untouched when
    // the file passes.
    if (std::string reason15; !plausibleShortModule(file, reason15)) {
        if (looksLikeOtherForm(h)) {
            std::string signature(h.begin() + signatureOffset, h.begin() + signatureOffset + signatureLength);
            reason = "signature \"" + signature + "\" is not one this player takes (M.K., FLT4, 6CHN, 8CHN, OCTA)";
        } else {
            reason = reason15;
        }
        return false;
    }
    return true;
}

namespace {
bool plausibleShortModule(const ModuleFile& file, std::string& reason) {
    const auto& h = file.header;
    const std::string notModule = "not a module (no known signature, and ";
    // Every header read below lies under this size, so it has to be tested first.
    if (h.size() < shortHeaderSize) {
        reason = notModule + "too short for a 15-instrument module)";
        return false;
    }
    std::uint8_t songLength = h[songLengthOffset(shortOrderOffset)];
    if (songLength == 0 || songLength > maxSongLength) {
        reason = notModule + "a 15-instrument song length of " + std::to_string(songLength) + ")";
        return false;
    }
    for (int i = 1; i <= shortFormInstruments; ++i) {
        std::uint8_t volume = h[recordOffset(i) + recordVolume];
        if (volume > 64) {
            reason = notModule + "sample " + std::to_string(i) + " has volume " + std::to_string(volume) + ")";
            return false;
        }
    }
    // The whole order table counts, entries past the song length too: a highest entry of 3 means 4
    // patterns. The sum is wider than 8 bits, so 255 gives 256 and not 0.
    std::uint64_t patterns = 1u + *std::max_element(h.begin() + shortOrderOffset, h.begin() + shortHeaderSize);
    // Only the patterns must fit; missing sample data does not make the file fail here.
    if (file.size < shortHeaderSize + patterns * shortPatternBytes) {
        reason = notModule + "too short for its " + std::to_string(patterns) + " patterns)";
        return false;
    }
    return true;
}
} // namespace

} // namespace quandor::song
