/*
 * Checks how host settings are read from environment variables, and how the card's mixing path is
 * chosen from one. The readHostSettings tests keep their variables in a map and pass a lookup
 * function over it; a refused value must give a one-line error that starts with the variable's
 * name, an accepted one the expected settings. simdPathSetting takes no lookup, so its test
 * changes the process's real environment and clears the variable again before the last check.
 */
#include "machine/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace quandor {
namespace {

using Environment = std::map<std::string, std::string>;

// The initializers are the values expected when a variable is unset, so a row spells out only what
// differs. Fields are filled in order: a row that changes memoryKb must repeat 0x220 before it.
struct SettingsCase {
    Environment environment;
    const char* failingVariable; // null: accepted
    std::uint16_t cardBase = 0x220;
    std::uint32_t memoryKb = 600;
    CardMode cardMode = CardMode::authentic;
};

TEST(HostSettings, ReadFromTheEnvironmentOrRefusedNamingTheVariable) {
    // Limits are tested from both sides: 210 and 270 pass where 200 and 280 fail, 960 passes and
    // 961 fails, 3600 passes and 3600.01 fails. The twenty nines exceed 64 bits and must be
    // refused, not wrapped. Forms that strtod would accept, such as 1e2, nan and a leading space,
    // are refused too.
    const std::vector<SettingsCase> cases = {
        {{}, nullptr},
        {{{"ULTRASND", ""}, {"QUANDOR_MEMORY_KB", ""}, {"QUANDOR_CARD", ""}}, nullptr}, // empty is unset
        {{{"ULTRASND", "240"}}, nullptr, 0x240},
        {{{"ULTRASND", "210"}}, nullptr, 0x210},
        {{{"ULTRASND", "270"}}, nullptr, 0x270},
        {{{"ULTRASND", "260,1,1,5,5"}}, nullptr, 0x260},
        {{{"ULTRASND", "230,3,3,11,11"}}, nullptr, 0x230},
        {{{"ULTRASND", "200"}}, "ULTRASND"},
        {{{"ULTRASND", "280"}}, "ULTRASND"},
        {{{"ULTRASND", "215"}}, "ULTRASND"},
        {{{"ULTRASND", "22"}}, "ULTRASND"},
        {{{"ULTRASND", "0x220"}}, "ULTRASND"},
        {{{"ULTRASND", "2g0"}}, "ULTRASND"},
        {{{"ULTRASND", "220,1"}}, "ULTRASND"},
        {{{"ULTRASND", "220,1,1,5,x"}}, "ULTRASND"},
        {{{"ULTRASND", "220,1,1,5,5,"}}, "ULTRASND"},
        {{{"ULTRASND", "220,"}}, "ULTRASND"},
        {{{"QUANDOR_MEMORY_KB", "0"}}, nullptr, 0x220, 0},
        {{{"QUANDOR_MEMORY_KB", "0128"}}, nullptr, 0x220, 128},
        {{{"QUANDOR_MEMORY_KB", "960"}}, nullptr, 0x220, 960},
        {{{"QUANDOR_MEMORY_KB", "961"}}, "QUANDOR_MEMORY_KB"},
        {{{"QUANDOR_MEMORY_KB", "-1"}}, "QUANDOR_MEMORY_KB"},
        {{{"QUANDOR_MEMORY_KB", "64k"}}, "QUANDOR_MEMORY_KB"},
        {{{"QUANDOR_MEMORY_KB", "99999999999999999999"}}, "QUANDOR_MEMORY_KB"},
        {{{"QUANDOR_CARD", "clean"}}, nullptr, 0x220, 600, CardMode::clean},
        {{{"QUANDOR_CARD", "authentic"}}, nullptr},
        {{{"QUANDOR_CARD", "Clean"}}, "QUANDOR_CARD"},
        {{{"QUANDOR_PART_SECONDS", ""}}, nullptr},
        {{{"QUANDOR_PART_SECONDS", "0"}}, nullptr},
        {{{"QUANDOR_PART_SECONDS", "0.6"}}, nullptr},
        {{{"QUANDOR_PART_SECONDS", ".5"}}, nullptr},
        {{{"QUANDOR_PART_SECONDS", "3600"}}, nullptr},
        {{{"QUANDOR_PART_SECONDS", "3600.01"}}, "QUANDOR_PART_SECONDS"},
        {{{"QUANDOR_PART_SECONDS", "abc"}}, "QUANDOR_PART_SECONDS"},
        {{{"QUANDOR_PART_SECONDS", "-1"}}, "QUANDOR_PART_SECONDS"},
        {{{"QUANDOR_PART_SECONDS", "1e2"}}, "QUANDOR_PART_SECONDS"},
        {{{"QUANDOR_PART_SECONDS", "nan"}}, "QUANDOR_PART_SECONDS"},
        {{{"QUANDOR_PART_SECONDS", "1.2.3"}}, "QUANDOR_PART_SECONDS"},
        {{{"QUANDOR_PART_SECONDS", "."}}, "QUANDOR_PART_SECONDS"},
        {{{"QUANDOR_PART_SECONDS", " 5"}}, "QUANDOR_PART_SECONDS"},
        {{{"QUANDOR_PART_SECONDS", "6s"}}, "QUANDOR_PART_SECONDS"},
        {{{"QUANDOR_RECORD", "run.mkv"}}, nullptr},
        {{{"QUANDOR_RECORD", "out/RUN.MP4"}}, nullptr},
        {{{"QUANDOR_RECORD", "run.avi"}}, "QUANDOR_RECORD"},
        {{{"QUANDOR_RECORD", "mkv"}}, "QUANDOR_RECORD"},
    };

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SettingsCase& c = cases[i];
        std::string shown;
        for (const auto& [name, value] : c.environment) shown += name + "=" + value + " ";
        SCOPED_TRACE("case " + std::to_string(i) + ": " + shown);
        // Answers as getenv does: null for a variable that is absent, an empty string for one set
        // to nothing. The pointer refers to the string inside the case's map, which stays
        // unchanged during the call.
        auto lookup = [&](const char* name) -> const char* {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        HostSettings settings;
        std::string error;
        bool ok = readHostSettings(lookup, settings, error);
        if (c.failingVariable) {
            EXPECT_FALSE(ok);
            // rfind from position 0 can match only at the very start, so this is a prefix test.
            EXPECT_EQ(error.rfind(std::string(c.failingVariable) + ": ", 0), 0u) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos);
            continue;
        }
        // Stops the whole test, later rows included, since the settings of a refused read are not
        // worth comparing.
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(settings.cardBase, c.cardBase) << std::hex << settings.cardBase;
        EXPECT_EQ(settings.memoryKb, c.memoryKb);
        EXPECT_EQ(settings.cardMode, c.cardMode);
        EXPECT_EQ(settings.audio, "sdl");
        EXPECT_EQ(settings.tracePath, "");
    }
}

TEST(HostSettings, AudioAndTraceAreTakenAsGiven) {
    Environment environment{{"QUANDOR_AUDIO", "wav:out.wav"}, {"QUANDOR_TRACE", "run.trace"}};
    HostSettings settings;
    std::string error;
    ASSERT_TRUE(readHostSettings(
        [&](const char* name) -> const char* {
            auto it = environment.find(name);
            return it == environment.end() ? nullptr : it->second.c_str();
        },
        settings, error));
    EXPECT_EQ(settings.audio, "wav:out.wav");
    EXPECT_EQ(settings.tracePath, "run.trace");
}

// QUANDOR_SIMD, read by the machine for its card. Every path gives the same
// bits, so only the choice itself shows which one the card mixes on: a path
// asked for that the processor has is the one used, one it lacks gives a
// path below it that it has, and with none asked for the card takes the
// fastest there is.
TEST(SimdPathChoice, APathTheProcessorHasIsTheOneUsed) {
    using gus::SimdPath;
    SimdPath fastest = SimdPath::scalar;
    // Must run from slowest to fastest: fastest is overwritten by each available path, so it ends
    // as the last one found.
    for (SimdPath path : {SimdPath::scalar, SimdPath::avx2, SimdPath::avx512}) {
        SCOPED_TRACE(gus::simdPathName(path));
        // The final 1 lets setenv replace the value from the previous round; with 0 the variable
        // would stay at its first name.
        setenv("QUANDOR_SIMD", gus::simdPathName(path), 1);
        SimdPath chosen = simdPathSetting();
        if (gus::simdPathAvailable(path)) {
            fastest = path;
            EXPECT_STREQ(gus::simdPathName(chosen), gus::simdPathName(path));
            EXPECT_STREQ(gus::simdPathName(gus::mixKernels(path).path), gus::simdPathName(path));
        } else {
            // Compares by the enum's order. On a processor with AVX2 but no AVX-512, asking for
            // avx512 may give avx2 or scalar here.
            EXPECT_LT(chosen, path);
            EXPECT_TRUE(gus::simdPathAvailable(chosen));
            // mixKernels does not step down path by path: for one the processor lacks it goes
            // straight to scalar.
            EXPECT_STREQ(gus::simdPathName(gus::mixKernels(path).path), "scalar");
        }
    }
    // Without this the last name tried would still be set, and the check below would test that
    // request instead of the default choice.
    unsetenv("QUANDOR_SIMD");
    EXPECT_STREQ(gus::simdPathName(simdPathSetting()), gus::simdPathName(fastest));
}

} // namespace
} // namespace quandor
