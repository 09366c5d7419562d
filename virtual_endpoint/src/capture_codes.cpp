/*
 * Converts little-endian integer codes of a capture input into the client's sample format: integer
 * PCM by shifting bits, or 32-bit float by a power-of-two scale. CodesFit tells whether that
 * conversion is exact; EncodeFrames silences its whole output first, then overwrites only the
 * samples the input still holds, so a short or absent input ends in silence.
 */
#include "capture_codes.h"

#include <algorithm>
#include <cstring>

namespace virtual_endpoint {
namespace {

bool IsFloat(const WAVEFORMATEXTENSIBLE& format) {
    return format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

// The sample at index of little-endian samples of bits bits, sign-extended.
std::int32_t ReadCode(const std::uint8_t* samples, std::size_t index, WORD bits) {
    const std::size_t bytes = bits / 8;
    const std::uint8_t* at = samples + index * bytes;
    std::uint32_t raw = 0;
    // Gathers bytes lowest first: the 24-bit bytes 00 00 80 give raw 0x800000.
    for (std::size_t byte = 0; byte < bytes; ++byte) raw |= std::uint32_t{at[byte]} << (8 * byte);
    const unsigned unused = 32 - bits;
    // Shifting the code to the top and arithmetically back sign-extends it: for 24 bits, unused is
    // 8, 0x800000 << 8 is 0x80000000, which shifts back to -8388608.
    return static_cast<std::int32_t>(raw << unused) >> unused;
}

void WriteLittleEndian(std::uint32_t value, std::size_t bytes, std::uint8_t* out) {
    for (std::size_t byte = 0; byte < bytes; ++byte) {
        out[byte] = static_cast<std::uint8_t>(value >> (8 * byte));
    }
}

}  // namespace

bool CodesFit(WORD inputBits, const WAVEFORMATEXTENSIBLE& format) {
    if (IsFloat(format)) return inputBits <= 24;
    return format.Samples.wValidBitsPerSample >= inputBits;
}

void EncodeFrames(const CaptureInput* input, WORD channels, std::uint64_t firstFrame,
                  std::size_t frameCount, const WAVEFORMATEXTENSIBLE& format, std::uint8_t* out) {
    const std::size_t sampleBytes = format.Format.wBitsPerSample / 8;
    const std::size_t samples = frameCount * channels;
    // Silencing every sample first means each early return below leaves silence.
    std::memset(out, 0, samples * sampleBytes);
    if (input == nullptr) return;
    const WORD inputBits = input->bitsPerSample;
    // Samples are counted over all channels, so firstFrame is scaled by channels into the same
    // units.
    const std::size_t inputSamples = input->bytes.size() / (inputBits / 8);
    const std::uint64_t first = firstFrame * channels;
    if (first >= inputSamples) return;
    // Clamps to what the input holds past first: 960 samples wanted with 500 left writes 500, and
    // the rest stays zero.
    const std::size_t available =
        static_cast<std::size_t>(std::min<std::uint64_t>(samples, inputSamples - first));
    const WORD container = format.Format.wBitsPerSample;
    // Float samples take no shift, so valid only matters in the integer branch.
    const WORD valid = IsFloat(format) ? container : format.Samples.wValidBitsPerSample;
    for (std::size_t sample = 0; sample < available; ++sample) {
        const std::int32_t code =
            ReadCode(input->bytes.data(), static_cast<std::size_t>(first) + sample, inputBits);
        std::uint8_t* at = out + sample * sampleBytes;
        if (IsFloat(format)) {
            // Exact for codes of up to 24 bits: a power-of-two scale of an integer that fits the
            // significand.
            const float value =
                static_cast<float>(code) / static_cast<float>(1u << (inputBits - 1));
            std::memcpy(at, &value, sizeof value);
            continue;
        }
        // The code's top bits at the top of the valid bits, the rest zero.
        const std::int32_t kept = valid >= inputBits ? code : code >> (inputBits - valid);
        const WORD keptBits = valid >= inputBits ? inputBits : valid;
        WriteLittleEndian(static_cast<std::uint32_t>(kept) << (container - keptBits), sampleBytes,
                          at);
    }
}

}  // namespace virtual_endpoint
