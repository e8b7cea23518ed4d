// info: the module as the loader reads it, from its header and the player's
// state after a load on the headless machine.
#include "commands.h"
#include "module/loader.h"
#include "session.h"
#include "song/module_layout.h"
#include "song/song_map.h"
#include "song/song_time.h"
#include "terminal_text.h"

#include <fmt/core.h>

#include <cmath>
#include <vector>

namespace quandor::tool {

namespace {

struct InstrumentInfo {
    int number;
    std::string name;
    const Instrument* entry;
};

struct ModuleInfo {
    std::string title;
    int form;
    std::string signature; // empty for the 15-instrument form
    const PlayerState* state;
    unsigned patterns;
    std::vector<InstrumentInfo> instruments;
    std::vector<song::SampleSlot> namesWithoutData; // named slots with no sample: often the song's message
    std::vector<song::CutSample> cut;
    double seconds; // one pass; 0 when it does not end within 20 minutes
    song::PlayerKind player;
};

std::string printable(const std::string& text) { return escapedText(text); }

std::string playingTime(double seconds) {
    if (seconds <= 0) return "more than 20:00 (no end within 20 minutes)";
    auto tenths = static_cast<long>(std::lround(seconds * 10));
    return fmt::format("{}:{:02d}.{} (one pass)", tenths / 600, tenths / 10 % 60, tenths % 10);
}

const char* limitName(song::CutSample::Limit limit) {
    return limit == song::CutSample::Limit::format ? "format" : "card";
}

std::string cutText(const song::CutSample& c) {
    if (c.limit == song::CutSample::Limit::format)
        return fmt::format("cut to {} of its {} bytes (a sample holds at most {})", c.kept, c.fileBytes,
                           largestKeptSample);
    return fmt::format("left without data: its {} bytes do not fit in the card's 1 MB memory", c.fileBytes);
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += fmt::format("\\u{:04x}", byte); // bytes as Latin-1
        } else {
            out += c;
        }
    }
    return out + "\"";
}

int signedFinetune(std::uint16_t finetune) {
    int nibble = finetune & 0x0F;
    return nibble >= 8 ? nibble - 16 : nibble;
}

void printNames(const ModuleInfo& info) {
    if (info.namesWithoutData.empty()) return;
    fmt::print("names        {} without data\n", info.namesWithoutData.size());
    for (const song::SampleSlot& slot : info.namesWithoutData)
        fmt::print("  {:>2}  {}\n", slot.number, printable(slot.name));
}

void printText(const song::ModuleFile& file, const ModuleInfo& info) {
    const PlayerState& s = *info.state;
    fmt::print("file         {}\n", printable(file.path));
    fmt::print("title        \"{}\"\n", printable(info.title));
    fmt::print("form         {} instruments\n", info.form);
    fmt::print("signature    {}\n", info.signature.empty() ? "none" : printable(info.signature));
    fmt::print("channels     {}\n", s.channelCount);
    fmt::print("song length  {}\n", s.songLength);
    fmt::print("restart      {}\n", s.restartPosition);
    fmt::print("patterns     {}\n", info.patterns);
    fmt::print("orders      ");
    for (unsigned i = 0; i < s.songLength; ++i) fmt::print(" {}", s.orderTable[i]);
    fmt::print("\n");
    fmt::print("player       {}\n", playerName(info.player));
    fmt::print("time         {}\n", playingTime(info.seconds));
    fmt::print("instruments  {} with data\n", info.instruments.size());
    printNames(info);
    if (info.instruments.empty()) return;
    fmt::print("  {:>2}  {:<22}  {:>6}  {:>10}  {:>11}  {:>6}  {:>8}\n", "#", "name", "length", "loop start",
               "loop length", "volume", "finetune");
    for (const InstrumentInfo& i : info.instruments)
        fmt::print("  {:>2}  {:<22}  {:>6}  {:>10}  {:>11}  {:>6}  {:>+8}\n", i.number, printable(i.name),
                   i.entry->length, i.entry->loopStart, i.entry->loopLength, i.entry->volume,
                   signedFinetune(i.entry->finetune));
    for (const song::CutSample& c : info.cut) fmt::print("  sample {}: {}\n", c.number, cutText(c));
}

void printJson(const song::ModuleFile& file, const ModuleInfo& info) {
    const PlayerState& s = *info.state;
    std::string out = "{\n";
    out += fmt::format("  \"file\": {},\n", jsonString(file.path));
    out += fmt::format("  \"title\": {},\n", jsonString(info.title));
    out += fmt::format("  \"form\": {},\n", info.form);
    out += fmt::format("  \"signature\": {},\n", info.signature.empty() ? "null" : jsonString(info.signature));
    out += fmt::format("  \"channels\": {},\n", s.channelCount);
    out += fmt::format("  \"songLength\": {},\n", s.songLength);
    out += fmt::format("  \"restart\": {},\n", s.restartPosition);
    out += fmt::format("  \"patterns\": {},\n", info.patterns);
    out += "  \"orders\": [";
    for (unsigned i = 0; i < s.songLength; ++i) out += fmt::format("{}{}", i ? ", " : "", s.orderTable[i]);
    out += "],\n";
    out += fmt::format("  \"player\": \"{}\",\n", playerName(info.player));
    out += info.seconds > 0 ? fmt::format("  \"seconds\": {:.3f},\n", info.seconds) : "  \"seconds\": null,\n";
    out += "  \"instruments\": [";
    for (std::size_t n = 0; n < info.instruments.size(); ++n) {
        const InstrumentInfo& i = info.instruments[n];
        out += fmt::format("{}\n    {{\"number\": {}, \"name\": {}, \"length\": {}, \"loopStart\": {}, "
                           "\"loopLength\": {}, \"volume\": {}, \"finetune\": {}}}",
                           n ? "," : "", i.number, jsonString(i.name), i.entry->length, i.entry->loopStart,
                           i.entry->loopLength, i.entry->volume, signedFinetune(i.entry->finetune));
    }
    out += info.instruments.empty() ? "],\n" : "\n  ],\n";
    out += "  \"namesWithoutData\": [";
    for (std::size_t n = 0; n < info.namesWithoutData.size(); ++n)
        out += fmt::format("{}{{\"number\": {}, \"name\": {}}}", n ? ", " : "", info.namesWithoutData[n].number,
                           jsonString(info.namesWithoutData[n].name));
    out += "],\n  \"cut\": [";
    for (std::size_t n = 0; n < info.cut.size(); ++n)
        out += fmt::format("{}{{\"number\": {}, \"fileLength\": {}, \"length\": {}, \"limit\": \"{}\"}}", n ? ", " : "",
                           info.cut[n].number, info.cut[n].fileBytes, info.cut[n].kept, limitName(info.cut[n].limit));
    out += "]\n}\n";
    fmt::print("{}", out);
}

} // namespace

int runInfo(const InfoOptions& options) {
    song::ModuleFile file;
    std::string error;
    HeadlessOptions machine;
    if (!prepareSong(options.file, FileCheck::looksLikeModule, file, machine, error)) return report(exitUsage, error);

    // The form as the launcher's loader reads it, whichever player plays.
    Session session(file, machine, song::PlayerKind::launcher);
    System& system = session.system();
    // The song's memory comes from what the program gives back at start-up.
    shrinkProgramMemory(session.machine());
    resetSongPosition(system.player);
    if (!loadModule(system.loader, file.name.c_str()))
        return report(exitUsage, file.path + ": " + loadFailureText(system.loader.loadError));

    const PlayerState& s = session.state();
    const song::ModuleLayout layout = song::layoutOf(file);
    ModuleInfo info;
    info.title = layout.title;
    info.form = layout.instruments;
    if (layout.signature) info.signature.assign(layout.signature->text, signatureLength);
    info.state = &s;
    info.patterns = s.patternStoreSize / (s.channelCount * bytesPerPatternChannel);
    for (const song::SampleSlot& slot : layout.samples) {
        const Instrument& entry = s.instruments[static_cast<std::size_t>(slot.number)];
        if (entry.length > 0) info.instruments.push_back({slot.number, slot.name, &entry});
        if (slot.fileBytes == 0 && !slot.name.empty()) info.namesWithoutData.push_back(slot);
    }
    info.cut = song::cutSamples(layout, s);
    freePatternStore(system.loader);

    // The playing time: the song run through once by the player asked for,
    // as render does it (its loops and delays counted), from its map.
    info.player = options.player;
    const song::SongMap map = mapSong(file, machine, defaultCardBase, options.player);
    info.seconds = map.made && !map.cut ? song::secondsOf(map.onePassInterrupts) : 0;

    if (std::string notice = song::truncationNotice(file); !notice.empty()) report(exitOk, notice);
    if (options.json) printJson(file, info);
    else printText(file, info);
    return exitOk;
}

} // namespace quandor::tool
