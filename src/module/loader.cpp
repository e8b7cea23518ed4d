#include "module/loader.h"

#include <algorithm>

namespace quandor {

const std::array<std::array<std::uint8_t, 16>, 3> panTable = {{
    {6, 9, 9, 6},
    {6, 6, 9, 9, 9, 6},
    {6, 6, 9, 9, 9, 9, 6, 6},
}};

namespace {

constexpr std::uint32_t largestRead = 65535;

// A short file must not leave stale bytes behind: what the file does not deliver reads as 0.
void readZeroFilled(ModuleLoader& loader, std::uint8_t* buffer, std::uint16_t count) {
    std::fill_n(buffer, count, std::uint8_t{0});
    loader.platform.readFile(loader.fileHandle, buffer, count);
}

// There is no relative seek: skipped data is read into the staging block and dropped.
void skipFileBytes(ModuleLoader& loader, std::uint32_t count) {
    while (count > 0) {
        const auto chunk = static_cast<std::uint16_t>(std::min(count, largestRead));
        loader.platform.readFile(loader.fileHandle, loader.sampleStaging.bytes, chunk);
        count -= chunk;
    }
}

void readPatterns(ModuleLoader& loader, std::uint8_t* store, std::uint32_t size) {
    // Each whole 64 KB goes as one read of 65,535 bytes and one of 1, the rest in one read.
    for (std::uint32_t block = 0; block < size / 65536; ++block) {
        readZeroFilled(loader, store, static_cast<std::uint16_t>(largestRead));
        readZeroFilled(loader, store + largestRead, 1);
        store += 65536;
    }
    readZeroFilled(loader, store, static_cast<std::uint16_t>(size % 65536));
}

// The staged sample's first count bytes into card memory from nextCardAddress on, a byte at a
// time, and its last byte once more after them: the card interpolates towards the byte after
// the end.
void uploadSample(ModuleLoader& loader, std::uint32_t count) {
    const std::uint8_t* bytes = loader.sampleStaging.bytes;
    for (std::uint32_t i = 0; i < count; ++i) writeCardMemory(loader.card, loader.nextCardAddress++, bytes[i]);
    writeCardMemory(loader.card, loader.nextCardAddress++, bytes[count - 1]);
}

void loadInstrument(ModuleLoader& loader, Instrument& instrument, const std::uint8_t* record) {
    instrument.length = 0;
    const std::uint32_t fileBytes = sampleFileBytes(bigEndianWord(record + recordLengthWords));
    if (fileBytes > 0) {
        const std::uint32_t kept = std::min(fileBytes, largestKeptSample);
        std::uint32_t skipped = fileBytes;
        // The sample and its repeated last byte take kept + 1 addresses; one that would not fit
        // the card's memory is left without data.
        if (loader.nextCardAddress + kept <= lastCardAddress) {
            readZeroFilled(loader, loader.sampleStaging.bytes, static_cast<std::uint16_t>(kept));
            skipped -= kept;
            instrument.length = static_cast<std::uint16_t>(kept);
            instrument.cardStart = loader.nextCardAddress;
            uploadSample(loader, kept);
        }
        skipFileBytes(loader, skipped);
    }
    instrument.finetune = record[recordFinetune];
    instrument.volume = record[recordVolume];

    std::uint32_t loopStart = bigEndianWord(record + recordLoopStart);
    std::uint32_t loopLength = bigEndianWord(record + recordLoopLength);
    if (loader.hasThirtyOneInstruments) {
        loopStart *= 2;
        loopLength *= 2;
    }
    loopStart = std::min<std::uint32_t>(loopStart, instrument.length);
    loopLength = std::min<std::uint32_t>(loopLength, instrument.length - loopStart);
    instrument.loopStart = static_cast<std::uint16_t>(loopStart);
    instrument.loopLength = static_cast<std::uint16_t>(loopLength);
}

void writePanPositions(ModuleLoader& loader) {
    const PlayerState& state = loader.player.state;
    const auto& row = panTable[static_cast<std::size_t>(state.channelCount / 2 - 2)];
    for (std::uint16_t voice = 0; voice < state.channelCount; ++voice) {
        selectVoice(loader.card, static_cast<std::uint8_t>(voice));
        writeRegister8(loader.card, panRegister, row[voice]);
    }
}

bool failForWantOfMemory(ModuleLoader& loader) {
    loader.loadError = loadErrorNoMemory;
    writePanPositions(loader);
    return false;
}

} // namespace

bool loadModule(ModuleLoader& loader, const char* fileName) {
    // A new song's voices must get their end and loop addresses on their first note.
    for (Channel& channel : loader.player.state.channels) channel.voiceAddressesLoaded = false;

    if (!loader.platform.openFile(fileName, loader.fileHandle)) {
        loader.loadError = loadErrorOpenFailed;
        return false;
    }
    if (!readModule(loader)) {
        loader.platform.closeFile(loader.fileHandle);
        return false;
    }
    return loader.platform.closeFile(loader.fileHandle);
}

bool readModule(ModuleLoader& loader) {
    PlayerState& state = loader.player.state;
    state.patternStore = {};
    state.patternStoreSize = 0;

    state.masterVolume = 64;
    readZeroFilled(loader, loader.moduleHeader.data(), static_cast<std::uint16_t>(moduleHeaderSize));
    state.channelCount = 4;

    std::size_t orderOffset = longOrderOffset;
    if (const ModuleSignature* signature = findSignature(loader.moduleHeader.data() + signatureOffset)) {
        state.channelCount = signature->channelCount;
        state.masterVolume = signature->masterVolume;
        loader.hasThirtyOneInstruments = 1;
    } else {
        loader.platform.seekFileStart(loader.fileHandle);
        readZeroFilled(loader, loader.moduleHeader.data(), static_cast<std::uint16_t>(shortHeaderSize));
        loader.hasThirtyOneInstruments = 0;
        orderOffset = shortOrderOffset;
    }

    state.songLength = std::min(loader.moduleHeader[songLengthOffset(orderOffset)], maxSongLength);
    state.restartPosition = loader.moduleHeader[restartOffset(orderOffset)];
    std::copy_n(loader.moduleHeader.begin() + static_cast<long>(orderOffset), state.orderTable.size(),
                state.orderTable.begin());

    // Counted past 8 bits: an entry of 255 means 256 patterns.
    const std::uint32_t patternCount = 1u + *std::max_element(state.orderTable.begin(), state.orderTable.end());
    const std::uint32_t storeSize = patternCount * state.channelCount * bytesPerPatternChannel;

    MemoryBlock store;
    if (!loader.platform.allocateMemory(static_cast<std::uint16_t>(storeSize / 16), store))
        return failForWantOfMemory(loader);
    readPatterns(loader, store.bytes, storeSize);

    if (!loader.platform.allocateMemory(sampleStagingParagraphs, loader.sampleStaging)) {
        loader.platform.freeMemory(store);
        return failForWantOfMemory(loader);
    }
    loader.nextCardAddress = 0;

    const int instruments = loader.hasThirtyOneInstruments ? longFormInstruments : shortFormInstruments;
    for (int i = 1; i <= instruments; ++i) {
        const std::uint8_t* record = loader.moduleHeader.data() + recordOffset(i);
        loadInstrument(loader, state.instruments[static_cast<std::size_t>(i)], record);
    }

    loader.platform.freeMemory(loader.sampleStaging);
    loader.sampleStaging = {};

    state.patternStore = store;
    state.patternStoreSize = storeSize;
    loader.loadError = loadErrorNone;
    writePanPositions(loader);
    return true;
}

void freePatternStore(ModuleLoader& loader) {
    PlayerState& state = loader.player.state;
    if (state.patternStore.bytes == nullptr) return;
    loader.platform.freeMemory(state.patternStore);
    state.patternStore = {};
    state.patternStoreSize = 0;
}

} // namespace quandor
