#pragma once

// How a capture device writes the codes it hears into the format its client asked for: integer
// codes are shifted into place, never scaled through floating point, so a code that fits
// arrives exactly.

#include <cstddef>
#include <cstdint>

#include "virtual_endpoint/virtual_endpoint.h"

namespace virtual_endpoint {

// Whether every code of inputBits bits goes into format's samples exactly: integer PCM with at
// least that many valid bits, or 32-bit float for codes of up to 24 bits (its significand).
bool CodesFit(WORD inputBits, const WAVEFORMATEXTENSIBLE& format);

// Writes frameCount frames of the input, from its frame firstFrame on, into out as samples of
// format (integer PCM or 32-bit float, with channels samples per frame). Frames past the
// input's end, and every frame of a null input, are silence. Integer codes wider than the
// format's valid bits lose their low bits (what the shared engine's conversion keeps); float
// samples are code / 2^(inputBits - 1).
void EncodeFrames(const CaptureInput* input, WORD channels, std::uint64_t firstFrame,
                  std::size_t frameCount, const WAVEFORMATEXTENSIBLE& format, std::uint8_t* out);

}  // namespace virtual_endpoint
