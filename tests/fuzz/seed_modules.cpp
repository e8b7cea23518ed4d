/*
 * Builds small synthetic songs in memory and turns them into module file bytes through the MOD,
 * S3M and XM writers. Each cell's fields are computed from a running number k, so the bytes are
 * the same on each run while effects, parameters, notes and gaps still mix widely. The two public
 * functions pair each module with a name. Both the replay tests and the seed writer use those
 * names, so they are more than labels.
 */
#include "seed_modules.h"

#include "module_writer/module_writer.h"
#include "module_writer/s3m_writer.h"
#include "module_writer/xm_writer.h"

namespace quandor {

namespace {

// The step of 37 is odd, so any 256 bytes in a row hold each byte value once, extremes included.
// The seed shifts the sequence and also sets finetune and volume; seeds 1 to 3 give volumes 33 to
// 35, inside the 0 to 64 a module allows.
SampleRecord sampleOf(std::size_t bytes, int seed, std::uint16_t loopStart, std::uint16_t loopLength) {
    SampleRecord sample;
    for (std::size_t i = 0; i < bytes; ++i)
        sample.data.push_back(static_cast<std::int8_t>((i * 37 + static_cast<std::size_t>(seed)) & 0xFF));
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
    sample.finetune = static_cast<std::uint8_t>(seed & 0x0F);
    sample.volume = static_cast<std::uint8_t>(32 + seed);
    return sample;
}

// Notes on every channel, a different effect command on each row.
ModuleDescription effectsSong(const std::string& signature, int channels, std::uint8_t firstCommand) {
    ModuleDescription song;
    song.signature = signature;
    song.channels = channels;
    song.songLength = 2;
    song.orders[0] = 0;
    song.orders[1] = 1;
    // Samples 1 and 3 loop and sample 2 does not. cutSampleSong relies on the last one being 512
    // bytes long.
    song.samples = {sampleOf(256, 1, 0, 64), sampleOf(200, 2, 0, 0), sampleOf(512, 3, 16, 100)};
    const std::uint16_t periods[] = {856, 428, 214, 113, 1712, 0, 380, 302};
    for (int p = 0; p < 2; ++p) {
        Pattern pattern = emptyPattern(channels);
        for (int row = 0; row < 64; ++row) {
            for (int ch = 0; ch < channels; ++ch) {
                Cell& cell = pattern.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(ch)];
                // k moves on by one per row and per channel, so neighbouring channels never run
                // the same command on one row, up to sixteen channels. The second pattern starts 7
                // further on.
                const int k = row + ch + p * 7;
                // The 0 among the periods makes a cell without a note, so effects also run on a
                // note already sounding.
                cell.period = periods[k % 8];
                // Instruments run from 0 to 3: 0 names none, and the others match the three
                // samples above.
                cell.instrument = static_cast<std::uint8_t>(k % 4);
                // Sixteen rows take a channel through all sixteen commands. The callers start from
                // 0 to 14, so the same k, with its period and parameter, meets a different command
                // in each song. With firstCommand 4, k = 10 gives command 14 and parameter 290 &
                // 0xFF = 0x22.
                cell.command = static_cast<std::uint8_t>((firstCommand + k) % 16);
                cell.param = static_cast<std::uint8_t>(k * 29);
                // Keep the jumps and breaks within the song so that it plays on.
                if (cell.command == 0x0B) cell.param = static_cast<std::uint8_t>(p);
                if (cell.command == 0x0D) cell.param = 0x10;
                if (cell.command == 0x0F && cell.param == 0) cell.param = 3;
            }
        }
        song.patterns.push_back(pattern);
    }
    return song;
}

// Every E command with its parameter at a few values.
ModuleDescription extendedSong() {
    ModuleDescription song = effectsSong("M.K.", 4, 0);
    song.songLength = 1;
    Pattern& pattern = song.patterns[0];
    for (int row = 0; row < 64; ++row) {
        // Only the first channel is rewritten; the others keep their mixed effects, which run
        // beside the E commands.
        Cell& cell = pattern.rows[static_cast<std::size_t>(row)][0];
        cell.command = 0x0E;
        // The high nibble picks the E command and the low one its value: row 18 gives 2 << 4 | 6 =
        // 0x26.
        cell.param = static_cast<std::uint8_t>(((row % 16) << 4) | (row / 16 * 5 + 1));
    }
    return song;
}

ModuleDescription oldForm() {
    ModuleDescription song = effectsSong("", 4, 3);
    // A start of 0 reads the same in any unit, so only a start other than 0 tests how the reader
    // takes it.
    song.samples[0].loopStart = 10; // bytes in this form
    return song;
}

// The data of the last sample cut off halfway: the tracker module's reader
// keeps what is there.
std::vector<std::uint8_t> cutSampleSong() {
    std::vector<std::uint8_t> bytes = writeModule(effectsSong("M.K.", 4, 7));
    // Half of the last sample's 512 bytes. This number must follow that length if effectsSong
    // changes.
    bytes.resize(bytes.size() - 256);
    return bytes;
}

std::vector<std::uint8_t> bytesOf(std::size_t count, int seed) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<std::uint8_t>((i * 37 + static_cast<std::size_t>(seed)) & 0xFF));
    return bytes;
}

// Eight channels (one disabled, one AdLib), orders with both markers, every
// lead-byte combination, notes and cuts, instruments of each kind.
S3mDescription s3mSong(std::uint16_t sampleFormat) {
    S3mDescription song;
    song.title = "seed";
    song.sampleFormat = sampleFormat;
    // 254 is the marker that playback skips and 255 the one that ends the song, so one more order
    // stands behind the end.
    song.orders = {0, 254, 1, 0, 255, 1};
    // Values 0 to 7 are left channels, 8 to 15 right ones and 16 up AdLib; the 0x80 bit disables a
    // channel and 255 means unused.
    song.channelSettings = {0,   8,   1,   9,   2,   10,  0x80 | 3, 16,  255, 255, 255, 255, 255, 255, 255, 255,
                            255, 255, 255, 255, 255, 255, 255,      255, 255, 255, 255, 255, 255, 255, 255, 255};
    song.panTable = true;
    // Bit 0x20 marks the pan as set and the low nibble is the position: channel 4 gets 20 % 16 =
    // 4, so 0x24.
    for (std::size_t ch = 0; ch < 32; ++ch) song.pans[ch] = static_cast<std::uint8_t>(0x20 | (ch * 5 % 16));
    S3mInstrument looped;
    looped.data = bytesOf(300, 1);
    looped.flags = 1;
    looped.loopBegin = 100;
    looped.loopEnd = 300;
    S3mInstrument wide;
    wide.data = bytesOf(400, 2);
    // 16-bit and looped: the 400 bytes are 200 sample frames, and the loop end of 150 counts
    // frames, so it stays inside.
    wide.flags = 4 | 1;
    wide.loopBegin = 10;
    wide.loopEnd = 150;
    wide.c4Rate = 22050;
    S3mInstrument stereo;
    stereo.data = bytesOf(256, 3);
    stereo.flags = 2;
    S3mInstrument adlib;
    adlib.type = 2;
    song.instruments = {looped, wide, stereo, adlib};
    for (int p = 0; p < 2; ++p) {
        S3mPattern pattern;
        for (unsigned row = 0; row < 64; ++row) {
            for (std::uint8_t ch = 0; ch < 8; ++ch) {
                const unsigned k = row + ch + static_cast<unsigned>(p) * 5;
                // Eight channels take eight successive k, so each row leaves out exactly one
                // channel, and the gap moves one channel down per row: channel 7 on row 0, channel
                // 6 on row 1.
                if (k % 8 == 7) continue;
                S3mEntry entry;
                entry.channel = ch;
                // The low three bits of k choose which parts the entry carries. For k = 13 (binary
                // 1101) it has a note, 5 << 4 | 1 = 0x51, no volume, and command 14 with info 377
                // & 0xFF = 0x79.
                entry.hasNote = (k & 1) != 0;
                entry.note = k % 11 == 0 ? std::uint8_t{254} : static_cast<std::uint8_t>((k % 8) << 4 | k % 12);
                entry.instrument = static_cast<std::uint8_t>(k % 5);
                entry.hasVolume = (k & 2) != 0;
                entry.volume = static_cast<std::uint8_t>(k * 3 % 65);
                entry.hasCommand = (k & 4) != 0;
                entry.command = static_cast<std::uint8_t>(1 + k % 26);
                entry.info = static_cast<std::uint8_t>(k * 29);
                pattern.rows[row].push_back(entry);
            }
        }
        song.patterns.push_back(pattern);
    }
    return song;
}

// Frame values are never negative: 0 to 127 for 8 bits, 0 to 32767 for 16. The loop covers the
// middle half, so 500 frames loop from 125 to 375. Finetune wraps for seed 4, where 160 becomes
// -96.
XmSample xmSample(std::size_t frames, int seed, bool sixteenBit, std::uint8_t loopType) {
    XmSample sample;
    for (std::size_t i = 0; i < frames; ++i)
        sample.frames.push_back(static_cast<std::int16_t>((static_cast<int>(i) * 997 + seed) * (sixteenBit ? 37 : 1) %
                                                          (sixteenBit ? 32768 : 128)));
    sample.sixteenBit = sixteenBit;
    sample.loopType = loopType;
    sample.loopStart = static_cast<std::uint32_t>(frames / 4);
    sample.loopLength = static_cast<std::uint32_t>(frames / 2);
    sample.finetune = static_cast<std::int8_t>(seed * 40);
    sample.relativeNote = static_cast<std::int8_t>(seed - 2);
    sample.pan = static_cast<std::uint8_t>(seed * 60);
    return sample;
}

// Six channels, an empty pattern among full ones, every packing of a cell,
// instruments with several samples, key maps and envelopes, and an empty one.
XmDescription xmSong(bool linear) {
    XmDescription song;
    song.title = "seed";
    song.channels = 6;
    song.linear = linear;
    song.orders = {0, 1, 2, 1};
    song.restart = 1;
    for (int p = 0; p < 3; ++p) {
        XmPattern pattern;
        // The last pattern has 100 rows, so a reader cannot take 64 for granted.
        pattern.rows = static_cast<std::uint16_t>(p == 2 ? 100 : 64);
        if (p != 1) {
            // The 6 is the channel count set above and must change with it.
            for (unsigned i = 0; i < pattern.rows * 6u; ++i) {
                const unsigned k = i + static_cast<unsigned>(p) * 3;
                XmCell cell;
                // The low five bits of k decide which fields are set. k = 23 (binary 10111) sets
                // note 97, the key-off, instrument 3, volume 0x27 and parameter 0x9B, and leaves
                // the effect out.
                if ((k & 1) != 0) cell.note = static_cast<std::uint8_t>(k % 23 == 0 ? 97 : 1 + k % 96);
                if ((k & 2) != 0) cell.instrument = static_cast<std::uint8_t>(1 + k % 3);
                if ((k & 4) != 0) cell.volume = static_cast<std::uint8_t>(0x10 + k % 0xF0);
                if ((k & 8) != 0) cell.effect = static_cast<std::uint8_t>(k % 36);
                if ((k & 16) != 0) cell.param = static_cast<std::uint8_t>(k * 29);
                pattern.cells.push_back(cell);
            }
        }
        song.patterns.push_back(pattern);
    }
    XmInstrument several;
    several.samples = {xmSample(500, 1, false, 1), xmSample(300, 2, true, 2), xmSample(200, 3, false, 0)};
    // Notes 0 to 31 use the first sample, 32 to 63 the second and 64 to 95 the third, so the map
    // never points past the three samples.
    for (std::size_t note = 0; note < 96; ++note) several.keyMap[note] = static_cast<std::uint8_t>(note / 32);
    // The point indices must stay below the number of points. The flag bits are 1 for on, 2 for
    // sustain and 4 for loop; the pan envelope loops without sustain.
    several.volume = {{{0, 64}, {8, 40}, {20, 50}, {40, 0}}, 1, 1, 2, 1 | 2 | 4};
    several.pan = {{{0, 32}, {10, 0}, {20, 64}}, 0, 0, 2, 1 | 4};
    several.fadeout = 0x200;
    several.vibratoType = 1;
    several.vibratoSweep = 10;
    several.vibratoDepth = 8;
    several.vibratoRate = 20;
    XmInstrument plain;
    plain.samples = {xmSample(1000, 4, true, 1)};
    XmInstrument empty;
    // Without samples the XM instrument header ends after its size, name, type and sample count: 4
    // + 22 + 1 + 2 = 29 bytes.
    empty.headerSize = 29;
    song.instruments = {several, plain, empty};
    return song;
}

} // namespace

// The replay test picks the reader by the prefixes "s3m-" and "xm-" and expects a notice from
// "mk-cut-sample", so renaming an entry changes what is checked.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> trackerSeedModules() {
    return {
        {"mk-bang-effects", writeModule(effectsSong("M!K!", 4, 1))},
        {"1chn-effects", writeModule(effectsSong("1CHN", 1, 4))},
        {"5chn-effects", writeModule(effectsSong("5CHN", 5, 6))},
        {"12ch-effects", writeModule(effectsSong("12CH", 12, 8))},
        {"32ch-effects", writeModule(effectsSong("32CH", 32, 10))},
        {"tdz3-effects", writeModule(effectsSong("TDZ3", 3, 11))},
        {"cd81-effects", writeModule(effectsSong("CD81", 8, 13))},
        {"flt8-effects", writeModule(effectsSong("FLT8", 8, 14))},
        {"mk-cut-sample", cutSampleSong()},
        {"s3m-unsigned", writeS3m(s3mSong(2))},
        {"s3m-signed", writeS3m(s3mSong(1))},
        {"xm-linear", writeXm(xmSong(true))},
        {"xm-amiga", writeXm(xmSong(false))},
    };
}

// The first entry must stay a four-channel module with a 1084-byte header, since the machine reuse
// test cuts it at a fixed size. Names must also differ from those in trackerSeedModules, because
// both lists are written into one folder.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seedModules() {
    return {
        {"mk-effects", writeModule(effectsSong("M.K.", 4, 0))},
        {"flt4-effects", writeModule(effectsSong("FLT4", 4, 5))},
        {"6chn-effects", writeModule(effectsSong("6CHN", 6, 9))},
        {"8chn-effects", writeModule(effectsSong("8CHN", 8, 12))},
        {"octa-effects", writeModule(effectsSong("OCTA", 8, 2))},
        {"mk-extended", writeModule(extendedSong())},
        {"fifteen-instruments", writeModule(oldForm())},
    };
}

} // namespace quandor
