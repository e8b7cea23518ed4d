// The line out takes the DC off the bundled songs and nothing a listener
// hears: their third-octave spectrum from 40 Hz up is the DAC's within
// 0.1 dB, band by band.
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "tools/run_tool.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace quandor::integration {
namespace {

using testing::readSoundFile;
using testing::runTool;
using testing::TempDir;

// In place, the length a power of two.
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order. j counts with its carry running down from the top
    // bit, so for n = 8 it goes 4, 2, 6, 1, 5, 3, 7, and i < j swaps each pair only once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Each pass joins neighbouring transforms of length / 2 into one of length, which works in
    // place only because of the reordering above.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(length));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < length / 2; ++k) {
                std::complex<double> even = a[start + k];
                std::complex<double> odd = a[start + k + length / 2] * w;
                a[start + k] = even + odd;
                a[start + k + length / 2] = even - odd;
                w *= turn;
            }
        }
    }
}

// The energy of one channel in third-octave bands centred on 40 Hz x 2^(k/3),
// as far as a band's upper edge stays below half the rate.
std::vector<double> thirdOctaveBands(const testing::SoundFile& sound, std::size_t channel) {
    // Rounds up to the power of two that fft needs; the bins past the last frame stay zero.
    std::size_t n = 1;
    while (n < sound.frames()) n <<= 1;
    std::vector<std::complex<double>> bins(n);
    for (std::size_t i = 0; i < sound.frames(); ++i) bins[i] = sound.samples[2 * i + channel];
    fft(bins);
    const double binHz = sound.rate / static_cast<double>(n);
    std::vector<double> bands;
    for (int k = 0;; ++k) {
        const double centre = 40 * std::exp2(k / 3.0);
        const double low = centre / std::exp2(1 / 6.0);
        const double high = centre * std::exp2(1 / 6.0);
        // Stopping here also keeps the bins below n / 2, clear of the mirrored upper half of a
        // real signal's spectrum.
        if (high >= sound.rate / 2.0) break;
        double energy = 0;
        // The lowest band starts near 35.6 Hz, so bin 0, the DC, is left out. The upper edge is
        // exclusive, so that neighbouring bands do not both count a bin there.
        for (auto bin = static_cast<std::size_t>(std::ceil(low / binHz)); static_cast<double>(bin) * binHz < high;
             ++bin)
            energy += std::norm(bins[bin]);
        bands.push_back(energy);
    }
    return bands;
}

// Renders each song twice, with only QUANDOR_OUTPUT differing, and compares the two band by band
// for each channel.
TEST(LineOutSpectrum, BundledSongsKeepEveryBandFromFortyHertzUp) {
    const char* buildDir = std::getenv("QUANDOR_BUILD_DIR");
    ASSERT_NE(buildDir, nullptr);
    TempDir scratch;
    for (const char* song : {"part10.", "part11.", "part12."}) {
        auto render = [&](const char* stage) {
            // Named by stage, so the second render does not overwrite the first; the next song
            // reuses both names, hence --force.
            const std::string out = scratch.file(std::string(stage) + ".wav");
            auto run = runTool(scratch.path(), {"render", testing::bundledSong(song), "-o", out, "--force"},
                               {std::string("QUANDOR_OUTPUT=") + stage});
            // An ASSERT would not compile here, as it returns void from a lambda that returns a
            // sound file.
            EXPECT_EQ(run.exitCode, 0) << run.err;
            return readSoundFile(out);
        };
        const testing::SoundFile line = render("line");
        const testing::SoundFile dac = render("dac");
        ASSERT_TRUE(line.opened && dac.opened) << song;
        // Equal lengths give both transforms the same size, so at one rate a band covers the same
        // bins in both.
        ASSERT_EQ(line.frames(), dac.frames()) << song;
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const std::vector<double> heard = thirdOctaveBands(line, channel);
            const std::vector<double> raw = thirdOctaveBands(dac, channel);
            double worst = 0;
            double loudest = 0;
            for (double energy : raw) loudest = std::max(loudest, energy);
            for (std::size_t band = 0; band < raw.size(); ++band) {
                // Bands 70 dB below the loudest hold the output's rounding, not music.
                if (raw[band] < loudest * 1e-7) continue;
                // These are energies, hence 10 and not 20: 0.1 dB allows a change of about 2.3 %.
                const double change = 10 * std::log10(heard[band] / raw[band]);
                worst = std::max(worst, std::abs(change));
                EXPECT_NEAR(change, 0.0, 0.1)
                    << song << " channel " << channel << ", band at " << 40 * std::exp2(double(band) / 3.0) << " Hz";
            }
            std::printf("%s channel %zu: largest band change %.3f dB\n", song, channel, worst);
        }
    }
}

} // namespace
} // namespace quandor::integration
