#include "song_texts.h"

#include <cstring>

namespace quandor::tool {

namespace {
constexpr std::size_t titleSize = 20;
constexpr std::size_t firstRecordOffset = 20;
constexpr std::size_t recordSize = 30;
constexpr std::size_t nameSize = 22;
constexpr std::size_t signatureOffset = 1080;
const char* const signatures[] = {"M.K.", "FLT4", "6CHN", "8CHN", "OCTA"};

std::string field(const std::vector<std::uint8_t>& header, std::size_t offset, std::size_t size) {
    std::string text;
    for (std::size_t i = offset; i < offset + size && i < header.size(); ++i) {
        if (header[i] == 0) break;
        text += static_cast<char>(header[i]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
} // namespace

SongTexts songTexts(const ModuleFile& file) {
    const auto& h = file.header;
    bool signed31 = false;
    if (h.size() >= signatureOffset + 4)
        for (const char* signature : signatures)
            if (std::memcmp(h.data() + signatureOffset, signature, 4) == 0) signed31 = true;
    SongTexts texts;
    texts.title = field(h, 0, titleSize);
    const std::size_t count = signed31 ? 31 : 15;
    for (std::size_t i = 0; i < count; ++i) texts.sampleNames.push_back(field(h, firstRecordOffset + i * recordSize, nameSize));
    return texts;
}

} // namespace quandor::tool
