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
            const std::uint32_t end = voice.loopEnd << 16;
            const std::uint32_t length = (voice.loopEnd - voice.loopStart) << 16;
            std::uint32_t position = voice.position;
            for (std::size_t i = 0; i < n; ++i) {
                std::uint32_t index = position >> 16;
                std::int32_t fraction = static_cast<std::int32_t>(position & 0xFFFF);
                std::int32_t a = voice.data[index];
                std::int32_t b = voice.data[index + 1];
                std::int32_t sample = a * 256 + (((b - a) * fraction) >> 8);
                left[i] += sample * voice.leftGain >> 8;
                right[i] += sample * voice.rightGain >> 8;
                position += voice.step;
                if (position >= end) position -= length;
            }
            voice.position = position;
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::int32_t l = left[i] < -32768 ? -32768 : left[i] > 32767 ? 32767 : left[i];
            std::int32_t r = right[i] < -32768 ? -32768 : right[i] > 32767 ? 32767 : right[i];
            out[2 * i] = static_cast<std::int16_t>(l);
            out[2 * i + 1] = static_cast<std::int16_t>(r);
        }
        out += 2 * n;
        frames -= n;
    }
}

} // namespace quandor::bench
