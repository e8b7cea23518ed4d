// The effect column's numbers as the MOD form has them and the XM form keeps
// them for 0 to F: the command, and under E (extended) the sub-command in the
// parameter's high nibble. Each replay adds its form's own.
#pragma once

#include <cstdint>

namespace quandor::tracker::effects {

inline constexpr std::uint8_t arpeggioCmd = 0x0, portaUpCmd = 0x1, portaDownCmd = 0x2, tonePortaCmd = 0x3,
                              vibratoCmd = 0x4, tonePortaSlideCmd = 0x5, vibratoSlideCmd = 0x6, tremoloCmd = 0x7,
                              panCmd = 0x8, offsetCmd = 0x9, volumeSlideCmd = 0xA, jumpCmd = 0xB, volumeCmd = 0xC,
                              breakCmd = 0xD, extendedCmd = 0xE, speedCmd = 0xF;
inline constexpr std::uint8_t finePortaUp = 0x1, finePortaDown = 0x2, glissandoCmd = 0x3, vibratoWaveCmd = 0x4,
                              finetuneCmd = 0x5, patternLoop = 0x6, tremoloWaveCmd = 0x7, retrigCmd = 0x9,
                              fineVolumeUp = 0xA, fineVolumeDown = 0xB, noteCut = 0xC, noteDelay = 0xD,
                              patternDelay = 0xE;

} // namespace quandor::tracker::effects
