// The x86-64 vector kernels, built with per-function target attributes so
// that the rest of the program stays plain x86-64; each runs only after the
// processor has been asked for its instructions.
#pragma once

// Defined as 0 beforehand, it builds the scalar path alone, as on any
// other processor.
#ifndef QUANDOR_X86_KERNELS
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUANDOR_X86_KERNELS 1
#else
#define QUANDOR_X86_KERNELS 0
#endif
#endif

#if QUANDOR_X86_KERNELS

#include "gus/card_state.h"
#include "gus/mix_kernels.h"

#include <cstddef>
#include <cstdint>

namespace quandor::gus::x86 {

bool hasAvx2();
bool hasAvx512Vbmi();

// A group of frames reads its samples from one window of bytes, which the
// group's last frame and its partner must stay inside: the first frame
// starts at most one sample in, so steps may reach
// (window - 2) samples / (frames - 1), in position units.
inline constexpr std::uint64_t oneSample = std::uint64_t{1} << positionShift;
inline constexpr std::uint64_t avx2MaxStep = (14 * oneSample) / 3;    // 16 bytes, 4 frames
inline constexpr std::uint64_t avx512MaxStep = (62 * oneSample) / 15; // 64 bytes, 16 frames
// 16-bit data: two bytes a point.
inline constexpr std::uint64_t avx2MaxStep16 = (6 * oneSample) / 3;     // 8 words, 4 frames
inline constexpr std::uint64_t avx512MaxStep16 = (30 * oneSample) / 15; // 32 words, 16 frames

void stretchAvx2(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step, std::int64_t leftGain,
                 std::int64_t rightGain, std::int64_t* left, std::int64_t* right, std::size_t frames);
void stretchBackwardAvx2(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step, std::int64_t leftGain,
                         std::int64_t rightGain, std::int64_t* left, std::int64_t* right, std::size_t frames);
void stretch16Avx2(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step, std::int64_t leftGain,
                   std::int64_t rightGain, std::int64_t* left, std::int64_t* right, std::size_t frames);
void stretch16BackwardAvx2(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                           std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left, std::int64_t* right,
                           std::size_t frames);
void steadyAvx2(const SteadyGroups& groups, std::int64_t* left, std::int64_t* right, std::size_t frames);
void clampAvx2(const std::int64_t* left, const std::int64_t* right, std::int64_t steadyLeft, std::int64_t steadyRight,
               std::int16_t* output, std::size_t frames);
void stretchAvx512(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step, std::int64_t leftGain,
                   std::int64_t rightGain, std::int64_t* left, std::int64_t* right, std::size_t frames);
void stretchBackwardAvx512(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                           std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left, std::int64_t* right,
                           std::size_t frames);
void stretch16Avx512(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step, std::int64_t leftGain,
                     std::int64_t rightGain, std::int64_t* left, std::int64_t* right, std::size_t frames);
void stretch16BackwardAvx512(const std::uint8_t* memory, std::uint64_t position, std::uint64_t step,
                             std::int64_t leftGain, std::int64_t rightGain, std::int64_t* left, std::int64_t* right,
                             std::size_t frames);
void steadyAvx512(const SteadyGroups& groups, std::int64_t* left, std::int64_t* right, std::size_t frames);
void clampAvx512(const std::int64_t* left, const std::int64_t* right, std::int64_t steadyLeft, std::int64_t steadyRight,
                 std::int16_t* output, std::size_t frames);

} // namespace quandor::gus::x86

#endif
