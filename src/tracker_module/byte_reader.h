// Bounds-checked reads from a module file's bytes, shared by the readers of
// every form: a read outside the bytes gives 0 and never touches memory past
// them, so a reader checks holds() where the reason for a refusal matters and
// reads freely elsewhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace quandor::tracker {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }

    // True when count bytes from offset lie inside the bytes (no overflow for
    // any offset or count).
    bool holds(std::size_t offset, std::size_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

    std::uint8_t byte(std::size_t offset) const { return offset < bytes_.size() ? bytes_[offset] : std::uint8_t{0}; }
    std::uint16_t le16(std::size_t offset) const {
        return static_cast<std::uint16_t>(byte(offset) | byte(offset + 1) << 8);
    }
    std::uint32_t le32(std::size_t offset) const {
        return static_cast<std::uint32_t>(le16(offset)) | static_cast<std::uint32_t>(le16(offset + 2)) << 16;
    }
    std::uint16_t be16(std::size_t offset) const {
        return static_cast<std::uint16_t>(byte(offset) << 8 | byte(offset + 1));
    }

    // A text field of the given size: up to its first NUL, trailing spaces
    // dropped; what lies past the bytes is left out.
    std::string text(std::size_t offset, std::size_t size) const {
        std::string out;
        for (std::size_t i = 0; i < size && holds(offset + i, 1); ++i) {
            const std::uint8_t c = bytes_[offset + i];
            if (c == 0) break;
            out.push_back(static_cast<char>(c));
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }

    // The bytes from offset, at most count of them: fewer where the bytes end.
    std::span<const std::uint8_t> part(std::size_t offset, std::size_t count) const {
        if (offset >= bytes_.size()) return {};
        return bytes_.subspan(offset, std::min(count, bytes_.size() - offset));
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// A reader's refusal: the reason in error, false to return.
inline bool refuse(std::string& error, std::string reason) {
    error = std::move(reason);
    return false;
}

// Sequential reads through packed data: a read past the end gives 0 and marks
// the cursor overrun, which the reader turns into its refusal.
struct ByteCursor {
    ByteReader bytes;
    std::size_t at = 0;
    bool overrun = false;

    std::uint8_t next() {
        if (!bytes.holds(at, 1)) {
            overrun = true;
            return 0;
        }
        return bytes.byte(at++);
    }
};

} // namespace quandor::tracker
