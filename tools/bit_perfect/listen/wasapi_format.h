#pragma once

#include <string>
#include <vector>

#include "audio_input.h"
#include "wasapi_api.h"

// The formats the capture offers a device, and what the check makes of a device's format.

struct CaptureFormatCandidate {
    WORD bitsPerSample;
    WORD validBitsPerSample;
};

// 48 kHz stereo integer PCM, widest first: 32-bit, 24 valid bits in 32, 24-bit, 16-bit. The
// widest a device takes carries every bit the source sends.
extern const CaptureFormatCandidate kCaptureFormatCandidates[4];

// The extensible record of one candidate, as the player describes its own formats.
WAVEFORMATEXTENSIBLE MakeCaptureFormat(const CaptureFormatCandidate& candidate);

// A device's format record (plain or extensible, as long as `bytes` says), as the check reads
// frames: rate, channels, container and valid bits, integer or float. Empty `problem` on
// success; otherwise the format is one the check cannot read.
AudioFormat ReadableFormat(const std::vector<BYTE>& bytes, std::string& problem);

// "24 valid bits in 32", "16-bit", "32-bit float".
std::string DescribeSamples(const AudioFormat& format);
