// info: the module as the player reads it: the launcher's, from the file's
// header and its state after a load on the headless machine; the tracker
// player's, from the tracker module the reader makes of the file. Then the
// song's time for one pass as that player plays it.
#include "commands.h"
#include "module/loader.h"
#include "session.h"
#include "song/module_layout.h"
#include "song/song_map.h"
#include "song/song_time.h"
#include "terminal_text.h"
#include "tracker_module/module_reader.h"

#include <fmt/core.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace quandor::tool {

namespace {

// The order of the first seven members matters: describeAsLoaded and describeAsRead fill them by
// position in a braced list. Whatever stands after finetune needs a default, because
// describeAsLoaded stops there and takes the rest as they are.
struct InstrumentInfo {
    int number;
    std::string name;
    std::uint32_t length; // bytes (frames of 8 bits)
    std::uint32_t loopStart;
    std::uint32_t loopLength;
    unsigned volume;
    int finetune;
    // The tracker module's own: the sample within its instrument (XM's
    // instruments hold several; 0 for the only one) and the instrument's
    // name beside the sample's own, its bits and loop.
    unsigned sample = 0;
    std::string instrumentName{};
    unsigned bits = 8;
    // Points at a string literal, so copying an entry into the list leaves nothing to own or free.
    const char* loop = "none";
};

// The plain numbers here have no defaults, so the structure is fit to print only after one of the
// describe functions has returned true and runInfo has added the player and the seconds.
struct ModuleInfo {
    std::string title;
    // The tracker path stores its instrument count here for S3M and XM too. printText leaves it
    // out for those, printJson writes it regardless.
    int form;              // MOD: its instruments (31 or 15)
    // Stays empty with the launcher's player, which is why both printers ask for the player before
    // they use it.
    std::string format;    // "MOD", "S3M", "XM"
    std::string signature; // empty for the 15-instrument form
    unsigned channels;
    unsigned songLength;
    unsigned restart;
    std::vector<unsigned> orders;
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
    // Rounding to whole tenths comes before the split, so a carry reaches the minutes: 59.96
    // seconds become 600 tenths and print as 1:00.0, not 0:60.0. Likewise 83.46 seconds give 835
    // tenths, that is 1 minute, 83 % 60 = 23 seconds and 5 tenths: 1:23.5.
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
        // Where char is signed, bytes from 0x80 up are negative; the cast keeps their value at 128
        // to 255 for the range test and for the four hex digits.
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

// Reads the low four bits as a two's complement number and ignores the higher ones: 7 stays 7, 8
// becomes 8 - 16 = -8 and 15 becomes -1.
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
    fmt::print("file         {}\n", printable(file.path));
    fmt::print("title        \"{}\"\n", printable(info.title));
    // The launcher's form is told by the instrument count alone. The tracker's player adds the
    // count only for MOD and gives just the format's name for the others.
    if (info.player == song::PlayerKind::launcher || info.format == "MOD")
        fmt::print("form         {}{} instruments\n", info.player == song::PlayerKind::launcher ? "" : "MOD, ",
                   info.form);
    else fmt::print("form         {}\n", info.format);
    fmt::print("signature    {}\n", info.signature.empty() ? "none" : printable(info.signature));
    fmt::print("channels     {}\n", info.channels);
    fmt::print("song length  {}\n", info.songLength);
    fmt::print("restart      {}\n", info.restart);
    fmt::print("patterns     {}\n", info.patterns);
    fmt::print("orders      ");
    for (unsigned order : info.orders) fmt::print(" {}", order);
    fmt::print("\n");
    fmt::print("player       {}\n", playerName(info.player));
    fmt::print("time         {}\n", playingTime(info.seconds));
    // Instruments with data; with the tracker player the samples too where an instrument holds several.
    std::size_t withData = 0, samples = 0;
    for (std::size_t n = 0; n < info.instruments.size(); ++n) {
        // Samples of one instrument stand next to each other in the list, so a change of number
        // marks a new instrument. Entries numbered 1, 3, 3, 3, 4 count as 3 instruments and 5
        // samples.
        if (n == 0 || info.instruments[n].number != info.instruments[n - 1].number) ++withData;
        ++samples;
    }
    // The launcher's list has one entry a slot, so its counts agree and the sample count appears
    // only with the tracker's player.
    if (samples == withData) fmt::print("instruments  {} with data\n", withData);
    else fmt::print("instruments  {} with data ({} samples)\n", withData, samples);
    printNames(info);
    if (info.instruments.empty()) return;
    if (info.player == song::PlayerKind::launcher) {
        fmt::print("  {:>2}  {:<22}  {:>6}  {:>10}  {:>11}  {:>6}  {:>8}\n", "#", "name", "length", "loop start",
                   "loop length", "volume", "finetune");
        for (const InstrumentInfo& i : info.instruments)
            fmt::print("  {:>2}  {:<22}  {:>6}  {:>10}  {:>11}  {:>6}  {:>+8}\n", i.number, printable(i.name), i.length,
                       i.loopStart, i.loopLength, i.volume, i.finetune);
    } else {
        // Lengths and loops in frames; an XM instrument's samples as 3.1, 3.2 ...
        fmt::print("  {:>5}  {:<22}  {:>6}  {:>4}  {:<9}  {:>10}  {:>11}  {:>6}  {:>8}\n", "#", "name", "length",
                   "bits", "loop", "loop start", "loop length", "volume", "finetune");
        for (std::size_t n = 0; n < info.instruments.size(); ++n) {
            const InstrumentInfo& i = info.instruments[n];
            // An instrument of several samples: a line of its own with its name, then each sample with its own.
            if (i.sample != 0 && (n == 0 || info.instruments[n - 1].number != i.number))
                fmt::print("  {:>5}  {}\n", i.number, printable(i.instrumentName));
            // Sample 0 means the instrument has a single sample and prints as its bare number;
            // otherwise the second sample of instrument 3 reads 3.2.
            const std::string number =
                i.sample ? fmt::format("{}.{}", i.number, i.sample) : fmt::format("{}", i.number);
            fmt::print("  {:>5}  {:<22}  {:>6}  {:>4}  {:<9}  {:>10}  {:>11}  {:>6}  {:>+8}\n", number,
                       printable(i.name), i.length, i.bits, i.loop, i.loopStart, i.loopLength, i.volume, i.finetune);
        }
    }
    // Only describeAsLoaded fills this list. With the tracker's player it is empty, and what was
    // cut is told by the notices runInfo reports.
    for (const song::CutSample& c : info.cut) fmt::print("  sample {}: {}\n", c.number, cutText(c));
}

// Gathers the whole object in one string and prints it as an argument, not as the format, so
// braces in the JSON or in names are not taken for placeholders.
void printJson(const song::ModuleFile& file, const ModuleInfo& info) {
    std::string out = "{\n";
    out += fmt::format("  \"file\": {},\n", jsonString(file.path));
    out += fmt::format("  \"title\": {},\n", jsonString(info.title));
    out += fmt::format("  \"form\": {},\n", info.form);
    if (info.player == song::PlayerKind::tracker) out += fmt::format("  \"format\": \"{}\",\n", info.format);
    out += fmt::format("  \"signature\": {},\n", info.signature.empty() ? "null" : jsonString(info.signature));
    out += fmt::format("  \"channels\": {},\n", info.channels);
    out += fmt::format("  \"songLength\": {},\n", info.songLength);
    out += fmt::format("  \"restart\": {},\n", info.restart);
    out += fmt::format("  \"patterns\": {},\n", info.patterns);
    out += "  \"orders\": [";
    for (std::size_t i = 0; i < info.orders.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", info.orders[i]);
    out += "],\n";
    out += fmt::format("  \"player\": \"{}\",\n", playerName(info.player));
    // A time of 0 stands for no known end and is written as null, so that a reader of the JSON
    // cannot take it for a song of no length.
    out += info.seconds > 0 ? fmt::format("  \"seconds\": {:.3f},\n", info.seconds) : "  \"seconds\": null,\n";
    out += "  \"instruments\": [";
    for (std::size_t n = 0; n < info.instruments.size(); ++n) {
        const InstrumentInfo& i = info.instruments[n];
        // The tracker's extra keys bring their own leading comma, so the empty string for the
        // launcher leaves the object well formed.
        const std::string more =
            info.player == song::PlayerKind::launcher
                ? std::string()
                : fmt::format(", \"sample\": {}{}, \"bits\": {}, \"loop\": \"{}\"", i.sample,
                              i.sample != 0 ? ", \"instrumentName\": " + jsonString(i.instrumentName) : "", i.bits,
                              i.loop);
        // The comma goes before an entry, for all but the first, because JSON allows none after
        // the last. Doubled braces are fmt's way to print a single one.
        out += fmt::format("{}\n    {{\"number\": {}, \"name\": {}, \"length\": {}, \"loopStart\": {}, "
                           "\"loopLength\": {}, \"volume\": {}, \"finetune\": {}{}}}",
                           n ? "," : "", i.number, jsonString(i.name), i.length, i.loopStart, i.loopLength, i.volume,
                           i.finetune, more);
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

// The module as the launcher's loader leaves it in the player's state.
bool describeAsLoaded(const song::ModuleFile& file, const HeadlessOptions& machine, ModuleInfo& info,
                      std::string& error) {
    Session session(file, machine, song::PlayerKind::launcher);
    System& system = session.system();
    // The song's memory comes from what the program gives back at start-up.
    shrinkProgramMemory(session.machine());
    // The position is reset and the program's memory shrunk before the load, since loadModule
    // works on this same machine and player state.
    resetSongPosition(system.player);
    // The loader is given the bare file name; the message for the user names the path as it was
    // asked for.
    if (!loadModule(system.loader, file.name.c_str())) {
        error = file.path + ": " + loadFailureText(system.loader.loadError);
        return false;
    }
    const PlayerState& s = session.state();
    // Title, signature and sample names come from the file's layout, while counts, orders and loop
    // values come from the player's state, so those show what the load left there and not merely
    // what the header says.
    const song::ModuleLayout layout = song::layoutOf(file);
    info.title = layout.title;
    info.form = layout.instruments;
    // The length is passed explicitly, so the text needs no terminating zero. Without a signature
    // the string stays empty and prints as none, or null in JSON.
    if (layout.signature) info.signature.assign(layout.signature->text, signatureLength);
    info.channels = s.channelCount;
    info.songLength = s.songLength;
    info.restart = s.restartPosition;
    // Only the first songLength entries belong to the song; the rest of the table is left out.
    info.orders.assign(s.orderTable.begin(), s.orderTable.begin() + s.songLength);
    // The store's size divided by the size of one pattern. With 4 channels a pattern takes 4 *
    // bytesPerPatternChannel bytes, so a store ten times that size holds 10 patterns. The channel
    // count must not be 0 here, which relies on the load having succeeded.
    info.patterns = s.patternStoreSize / (s.channelCount * bytesPerPatternChannel);
    for (const song::SampleSlot& slot : layout.samples) {
        // The slot's number is the index as it stands, with no 1 taken off.
        const Instrument& entry = s.instruments[static_cast<std::size_t>(slot.number)];
        // Judged by the loaded length, not the file's: a slot with bytes in the file but none
        // after the load appears in neither list here.
        if (entry.length > 0)
            info.instruments.push_back({slot.number, slot.name, entry.length, entry.loopStart, entry.loopLength,
                                        entry.volume, signedFinetune(entry.finetune)});
        if (slot.fileBytes == 0 && !slot.name.empty()) info.namesWithoutData.push_back(slot);
    }
    info.cut = song::cutSamples(layout, s);
    // Given back last, once the store's size and the cut samples have been read from the state.
    freePatternStore(system.loader);
    return true;
}

// The module as the tracker module's reader makes it; what it had to mend or
// cut is said on standard error.
bool describeAsRead(const song::ModuleFile& file, ModuleInfo& info, std::string& error) {
    // Opened by directory and name because the path can be "-" for standard input; the path serves
    // for messages only. A file that does not open leaves the vector empty, and the reader then
    // gets no bytes.
    std::ifstream in(file.directory + "/" + file.name, std::ios::binary);
    // Stream buffer iterators take the bytes raw; ordinary istream iterators would skip those that
    // look like white space.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    tracker::Module module;
    if (!tracker::readModule(bytes, module, error)) {
        error = file.path + ": " + error;
        return false;
    }
    info.title = module.title;
    info.form = static_cast<int>(module.instruments.size());
    // Whatever is neither mod nor s3m is called XM, so a further form would need its own case
    // here.
    info.format = module.form == tracker::ModuleForm::mod   ? "MOD"
                  : module.form == tracker::ModuleForm::s3m ? "S3M"
                                                            : "XM";
    info.signature = module.signature;
    info.channels = module.channels;
    info.songLength = static_cast<unsigned>(module.orders.size());
    info.restart = module.restart;
    info.orders.assign(module.orders.begin(), module.orders.end());
    info.patterns = static_cast<unsigned>(module.patterns.size());
    for (std::size_t i = 0; i < module.instruments.size(); ++i) {
        const tracker::Instrument& instrument = module.instruments[i];
        const int number = static_cast<int>(i + 1);
        bool withData = false;
        // Samples without data are skipped but still counted by k, so the printed numbers keep
        // their place: if the second of three is empty, the list shows 3.1 and 3.3.
        for (std::size_t k = 0; k < instrument.samples.size(); ++k) {
            const tracker::Sample& sample = instrument.samples[k];
            if (sample.length == 0) continue;
            withData = true;
            // Loop start and length are reported as 0 for a sample without a loop, whatever values
            // the module carries for it.
            const bool loops = sample.loop != tracker::LoopKind::none;
            // Counts empty samples as well, so an instrument with two samples of which one is
            // empty still gets the dotted number and its own heading line.
            const bool several = instrument.samples.size() > 1;
            // A lone sample goes by the instrument's name and falls back on its own when that is
            // empty. With several, each entry has its sample's name and the instrument's goes on
            // the heading.
            InstrumentInfo entry{number,
                                 several || instrument.name.empty() ? sample.name : instrument.name,
                                 sample.length,
                                 loops ? sample.loopStart : 0,
                                 loops ? sample.loopLength : 0,
                                 sample.volume,
                                 sample.finetune};
            entry.sample = several ? static_cast<unsigned>(k + 1) : 0;
            entry.instrumentName = instrument.name;
            entry.bits = sample.sixteenBit ? 16 : 8;
            entry.loop = sample.loop == tracker::LoopKind::forward    ? "forward"
                         : sample.loop == tracker::LoopKind::pingPong ? "ping-pong"
                                                                      : "none";
            info.instruments.push_back(entry);
        }
        // Only an instrument with no data in any of its samples is listed here, under the
        // instrument's name; names of its empty samples are not collected.
        if (!withData && !instrument.name.empty()) info.namesWithoutData.push_back({number, instrument.name, 0});
    }
    return true;
}

} // namespace

// Prepares the file, describes it, times it and collects the player's remarks before it prints.
// Notices go through report to standard error, so standard output holds nothing but the
// description and the JSON can be piped on.
int runInfo(const InfoOptions& options) {
    song::ModuleFile file;
    std::string error;
    HeadlessOptions machine;
    // Fills both file and machine, which the later steps all build on, so nothing else may run
    // before it has succeeded.
    if (!prepareSong(options.file, FileCheck::looksLikeModule, options.player, file, machine, error))
        return report(exitUsage, error);

    ModuleInfo info;
    const bool described = options.player == song::PlayerKind::launcher ? describeAsLoaded(file, machine, info, error)
                                                                        : describeAsRead(file, info, error);
    if (!described) return report(exitUsage, error);

    // The playing time: the song run through once by the player asked for,
    // as render does it (its loops and delays counted), from its map.
    info.player = options.player;
    const song::SongMap map = mapSong(file, machine, defaultCardBase, options.player);
    // A map that was not made or was cut has no trustworthy length for one pass. Both cases become
    // 0, which the printers show as a song without an end within 20 minutes.
    info.seconds = map.made && !map.cut ? song::secondsOf(map.onePassInterrupts) : 0;

    // What the player says of the song as it starts it (what the file lacks,
    // what the reader mended, what does not fit in the card's memory), and
    // what the reader remarked of the file; play and render say only the first.
    Session started(file, machine, options.player);
    // The song is started only for what it says at its start. If that fails the message is dropped
    // and the description is still printed with exitOk; stop is called only after a start that
    // worked.
    if (std::string ignored; started.start(defaultCardBase, ignored)) {
        for (const std::string& notice : started.notices()) report(exitOk, notice);
        for (const std::string& remark : started.remarks()) report(exitOk, remark);
        started.stop();
    }
    if (options.json) printJson(file, info);
    else printText(file, info);
    return exitOk;
}

} // namespace quandor::tool
