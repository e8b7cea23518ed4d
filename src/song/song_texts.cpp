/*
 * Takes the title and sample names from the module's layout, stripping trailing spaces from each.
 */
#include "song/song_texts.h"

#include "song/module_layout.h"

namespace quandor::song {

namespace {
// Text of spaces alone becomes empty; leading and inner spaces stay.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
} // namespace

SongTexts songTexts(const ModuleFile& file) {
    const ModuleLayout layout = layoutOf(file);
    SongTexts texts;
    texts.title = trimmed(layout.title);
    for (const SampleSlot& slot : layout.samples) texts.sampleNames.push_back(trimmed(slot.name));
    return texts;
}

} // namespace quandor::song
