#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio_input.h"

// The samples of a WAV file as written, one vector per channel: integer PCM as its
// two's-complement codes, IEEE float as its values (both exact in a double). For short
// recordings only: it holds them whole (the bit-perfect check reads in blocks instead).
struct WavAudio {
    using Encoding = AudioFormat::Encoding;

    std::uint32_t sampleRate = 0;
    std::uint32_t containerBits = 0;  // bits stored per sample: 16, 24 or 32
    std::uint32_t validBits = 0;      // the extensible header's valid bits, else containerBits
    Encoding encoding = Encoding::kInteger;
    bool extensible = false;                    // WAVE_FORMAT_EXTENSIBLE header
    std::vector<std::vector<double>> channels;  // channels[channel][frame]

    std::size_t FrameCount() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Reads a WAV image through AudioInput (audio_input.h says what it takes). Never reads outside
// the image. Returns an empty string on success, else what is wrong.
std::string ParseWavAudio(const std::vector<std::uint8_t>& image, WavAudio& audio);

// ParseWavAudio on the contents of a file.
std::string ReadWavAudio(const std::string& path, WavAudio& audio);
