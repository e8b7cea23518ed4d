/*
 * Reads a module's title and sample names from its raw header bytes; the header's size and
 * signature decide how many names there are.
 */
#include "song_texts.h"

#include "module/module_format.h"

namespace quandor::tool {

namespace {
std::string field(const std::vector<std::uint8_t>& header, std::size_t offset, std::size_t size) {
    std::string text;
    // The second bound cuts a field short, or leaves it empty, where the header ends early.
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
    // The size test has to come first: findSignature gets a bare pointer with no length.
    const bool longForm = h.size() >= moduleHeaderSize && findSignature(h.data() + signatureOffset) != nullptr;
    SongTexts texts;
    texts.title = field(h, titleOffset, titleLength);
    const int count = longForm ? longFormInstruments : shortFormInstruments;
    for (int i = 1; i <= count; ++i) texts.sampleNames.push_back(field(h, recordOffset(i), recordNameLength));
    return texts;
}

} // namespace quandor::tool
