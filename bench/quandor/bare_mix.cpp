/*
 * Mixes in blocks of up to 256 frames: clears two 32-bit sums, adds every voice to them, then
 * scales, clips and interleaves the result. Each voice's position is stored back after a block, so
 * the next block or call carries on from there.
 */
#include "bare_mix.h"

namespace quandor::bench {

void bareMix(BareVoice* voices, int voiceCount, std::int16_t* out, std::size_t frames) {
    constexpr std::size_t block = 256;
    std::int32_t left[block];
    std::int32_t right[block];
    while (frames > 0) {
        std::size_t n = frames < block ? frames : block;
        for (std::size_t i = 0; i < n; ++i) left[i] = right[i] = 0;
        for (int v = 0; v < voiceCount; ++v) {
            BareVoice& voice = voices[v];
            const std::int8_t* data = voice.data;
            // loopEnd must stay below 65536, or the shift loses its top bits.
            const std::uint32_t end = voice.loopEnd << 16;
            const std::uint32_t length = (voice.loopEnd - voice.loopStart) << 16;
            const std::uint32_t step = voice.step;
            const std::int32_t leftGain = voice.leftGain;
            const std::int32_t rightGain = voice.rightGain;
            std::uint32_t position = voice.position;
            for (std::size_t i = 0; i < n; ++i) {
                std::uint32_t index = position >> 16;
                std::int32_t a = data[index];
                std::int32_t b = data[index + 1];
                // Both terms are on a 16-bit scale: a = 10 and b = 20 at half way give 2560 + 1280
                // = 3840, which is 15 * 256.
                std::int32_t sample = a * 256 + (((b - a) * static_cast<std::int32_t>(position & 0xFFFF)) >> 8);
                left[i] += sample * leftGain;
                right[i] += sample * rightGain;
                position += step;
                // One subtraction is enough as long as step is no larger than the loop.
                if (position >= end) position -= length;
            }
            voice.position = position;
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::int32_t l = left[i] >> 8;
            std::int32_t r = right[i] >> 8;
            out[2 * i] = static_cast<std::int16_t>(l < -32768 ? -32768 : l > 32767 ? 32767 : l);
            out[2 * i + 1] = static_cast<std::int16_t>(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
        }
        out += 2 * n;
        frames -= n;
    }
}

} // namespace quandor::bench
