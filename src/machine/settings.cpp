/*
 * Turns environment variables into checked host settings. readHostSettings fetches them in a fixed
 * order through the caller's lookup, passes memory and output to the two functions that can also
 * be called alone, and stops at the first bad value with a message in error. A field whose
 * variable is unset or empty keeps what the caller put in it. simdPathSetting stands apart: it
 * reads the process environment itself and answers a bad value with a fallback and a note on
 * standard error, not a failure.
 */
#include "machine/settings.h"

#include "machine/dos_memory.h"
#include "record/video_file.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace quandor {

namespace {

bool allDigits(std::string_view text, std::size_t maxLength) {
    if (text.empty() || text.size() > maxLength) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// "PPP" or "PPP,D,D,I,I": the base port in hex, then DMA channels and IRQs
// that the emulated card does not use.
bool parseUltrasnd(std::string_view text, std::uint16_t& base) {
    // With no comma, find gives npos and the whole text is taken as the port.
    std::string_view port = text.substr(0, text.find(','));
    if (port.size() != 3) return false;
    unsigned value = 0;
    for (char c : port) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        // Each digit shifts the earlier ones up by four bits: "240" goes 2, 36, 576, which is
        // 0x240. Three digits keep the value within 0xFFF, so the cast to 16 bits below loses
        // nothing.
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    if (!isCardBase(value)) return false;
    if (port.size() < text.size()) {
        std::string_view rest = text.substr(port.size() + 1);
        for (int field = 0; field < 4; ++field) {
            std::size_t comma = rest.find(',');
            bool last = field == 3;
            // The first three fields must be followed by a comma and the fourth must not, so
            // "240,1,1,11" and "240,1,1,11,7,5" are both refused. A bare "240," fails at the first
            // field.
            if (last != (comma == std::string_view::npos)) return false;
            if (!allDigits(rest.substr(0, comma), 2)) return false;
            rest = last ? std::string_view{} : rest.substr(comma + 1);
        }
    }
    // Written only after the whole text has passed, so a refused value leaves the caller's base as
    // it was.
    base = static_cast<std::uint16_t>(value);
    return true;
}

// Seconds as the bundled parts read them: digits with at most one decimal
// point, 0 to the longest a scene may run. Plain decimals only, so that the
// parts' own reading takes every value let through here as this one does.
bool isPartSeconds(std::string_view text) {
    bool digit = false;
    bool point = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            digit = true;
        } else {
            return false;
        }
    }
    // At least one digit is required, so "." alone is refused while ".5" and "5." pass. Signs and
    // exponents never get this far. The limit itself is allowed: "3600" passes, "3601" does not.
    return digit && std::strtod(std::string(text).c_str(), nullptr) <= maxPartSeconds;
}

} // namespace

bool readMemorySetting(const EnvironmentLookup& lookup, std::uint32_t& memoryKb, std::string& error) {
    const char* found = lookup("QUANDOR_MEMORY_KB");
    const std::string_view text = found ? std::string_view(found) : std::string_view{};
    if (text.empty()) return true;
    // The digit and length check must come first: it keeps std::stoul from throwing on text that
    // is no number or is too large. Leading zeros count towards the length, so "0512" reads as 512
    // but "00512" is refused.
    if (!allDigits(text, 4) || std::stoul(std::string(text)) > maxMemoryKb) {
        error = "QUANDOR_MEMORY_KB: '" + std::string(text) + "' is not a number of KB from 0 to " +
                std::to_string(maxMemoryKb);
        return false;
    }
    memoryKb = static_cast<std::uint32_t>(std::stoul(std::string(text)));
    return true;
}

bool readOutputSetting(const EnvironmentLookup& lookup, CardOutput& output, std::string& error) {
    const char* found = lookup("QUANDOR_OUTPUT");
    const std::string_view text = found ? std::string_view(found) : std::string_view{};
    if (text.empty()) return true;
    if (text == "line") {
        output = CardOutput::line;
    } else if (text == "dac") {
        output = CardOutput::dac;
    } else {
        error = "QUANDOR_OUTPUT: '" + std::string(text) + "' is not line or dac";
        return false;
    }
    return true;
}

// Fields are written as their variables are read, so after a false return settings may hold some
// new values beside old ones.
bool readHostSettings(const EnvironmentLookup& lookup, HostSettings& settings, std::string& error) {
    auto value = [&](const char* name) -> std::string_view {
        const char* text = lookup(name);
        return text ? std::string_view(text) : std::string_view{};
    };

    if (std::string_view text = value("ULTRASND"); !text.empty() && !parseUltrasnd(text, settings.cardBase)) {
        error = "ULTRASND: '" + std::string(text) + "' is not PPP or PPP,D,D,I,I with a base port of 210 to 270";
        return false;
    }
    // The sound output checks its own setting when it is opened.
    if (std::string_view text = value("QUANDOR_AUDIO"); !text.empty()) settings.audio = text;
    if (std::string_view text = value("QUANDOR_TRACE"); !text.empty()) settings.tracePath = text;
    if (std::string_view text = value("QUANDOR_RECORD"); !text.empty()) {
        // Only the name's ending is judged here; the file is not opened.
        if (!record::videoContainerOf(std::string(text))) {
            error = "QUANDOR_RECORD: '" + std::string(text) + "' does not end in .mkv or .mp4";
            return false;
        }
        settings.recordPath = text;
    }
    if (!readMemorySetting(lookup, settings.memoryKb, error)) return false;
    if (!readOutputSetting(lookup, settings.cardOutput, error)) return false;
    if (std::string_view text = value("QUANDOR_CARD"); !text.empty()) {
        if (text == "authentic") {
            settings.cardMode = CardMode::authentic;
        } else if (text == "clean") {
            settings.cardMode = CardMode::clean;
        } else {
            error = "QUANDOR_CARD: '" + std::string(text) + "' is not authentic or clean";
            return false;
        }
    }
    // Read by the parts, not here; refused here so that a mistyped value is
    // said once instead of each part quietly keeping its own length.
    if (std::string_view text = value("QUANDOR_PART_SECONDS"); !text.empty() && !isPartSeconds(text)) {
        error = "QUANDOR_PART_SECONDS: '" + std::string(text) + "' is not a number of seconds from 0 to " +
                std::to_string(static_cast<int>(maxPartSeconds));
        return false;
    }
    return true;
}

gus::SimdPath simdPathSetting() {
    const char* setting = std::getenv("QUANDOR_SIMD");
    if (setting == nullptr || *setting == '\0') return gus::fastestSimdPath();
    std::optional<gus::SimdPath> wanted = gus::simdPathNamed(setting);
    // An unknown name leaves wanted empty, and avx512 then stands in as the upper limit for the
    // choice.
    gus::SimdPath path = gus::fastestSimdPath(wanted.value_or(gus::SimdPath::avx512));
    static std::atomic<bool> noted{false};
    // The exchange comes last so that a call with nothing to report does not use up the one note.
    // When several threads get here together, only the one that finds false prints.
    if ((!wanted || path != *wanted) && !noted.exchange(true)) {
        std::fprintf(stderr, "QUANDOR_SIMD=%s: %s; using %s\n", setting,
                     wanted ? "this processor lacks it" : "unknown (scalar, avx2 or avx512)", gus::simdPathName(path));
    }
    return path;
}

} // namespace quandor
