/*
 * Models shared mode for a device without a mixer of its own. ConvertibleFormat reads a plain or
 * extensible format into an extensible record of a known sample kind and checks its sizes.
 * CheckSharedFormat builds on it to answer whether the engine takes a format as it is, takes it at
 * another rate or channel count, or not at all. ThroughMix turns each stream sample into a float,
 * scales it by its channel's volume, and writes it in the device's format.
 */
#include "shared_format.h"

#include <cmath>
#include <cstring>

namespace virtual_endpoint {
namespace {

bool IsFloat(const WAVEFORMATEXTENSIBLE& format) {
    return format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

// Keeps the sample kind and width and recomputes the sizes: 16-bit at 2 channels and 48000 Hz
// gives a block of 4 bytes and 192000 bytes per second.
WAVEFORMATEXTENSIBLE WithShape(WAVEFORMATEXTENSIBLE format, WORD channels, DWORD rate) {
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.nBlockAlign = static_cast<WORD>(channels * format.Format.wBitsPerSample / 8);
    format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
    format.dwChannelMask = ChannelMask(channels);
    return format;
}

float ReadSample(const std::uint8_t* bytes, const WAVEFORMATEXTENSIBLE& format) {
    const int width = format.Format.wBitsPerSample / 8;
    if (IsFloat(format)) {
        float value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // Little-endian, two's complement, read as a fraction of its whole container: a 24-bit
    // sample in 32 bits has its low byte 0.
    std::uint32_t raw = 0;
    // Byte i lands at bit 8*i + 32 - 8*width, so the top byte of any width reaches bit 24 and the
    // sign bit: a 16-bit 0x4000 becomes 0x40000000.
    for (int i = 0; i < width; ++i) raw |= std::uint32_t{bytes[i]} << (8 * i + 32 - 8 * width);
    std::int32_t code;
    std::memcpy(&code, &raw, sizeof code);
    // Divides by 2^31, so 0x40000000 reads as 0.5 and the most negative code reads as -1.0.
    return static_cast<float>(code) / 2147483648.0f;
}

void WriteSample(float value, std::uint8_t* bytes, const WAVEFORMATEXTENSIBLE& format) {
    const int width = format.Format.wBitsPerSample / 8;
    if (IsFloat(format)) {
        std::memcpy(bytes, &value, sizeof value);
        return;
    }
    const int validBits = format.Samples.wValidBitsPerSample;
    const double scale = std::ldexp(1.0, validBits - 1);
    // The scale is 2^(valid-1), and codes are clamped to [-scale, scale-1]: at 16 valid bits, 1.0
    // gives 32768, which clips to 32767.
    const double code = std::fmin(std::fmax(std::nearbyint(value * scale), -scale), scale - 1.0);
    // The valid bits at the top of the container.
    const auto raw = static_cast<std::uint32_t>(static_cast<std::int64_t>(code))
                     << (8 * width - validBits);
    // Writes little-endian. For 24 valid bits in a 32-bit container the shift of 8 leaves the low
    // byte 0.
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
}

}  // namespace

// Counts other than 1, 2 and 4 get mask 0.
DWORD ChannelMask(WORD channels) {
    switch (channels) {
        case 1:
            return SPEAKER_FRONT_CENTER;
        case 2:
            return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
        case 4:
            return KSAUDIO_SPEAKER_QUAD;
        default:
            return 0;
    }
}

// The extension is 22 bytes, so an extensible input whose cbSize is smaller is rejected before its
// tail is read.
std::optional<WAVEFORMATEXTENSIBLE> ConvertibleFormat(const WAVEFORMATEX* format) {
    WAVEFORMATEXTENSIBLE read{};
    constexpr WORD kExtension = sizeof read - sizeof read.Format;
    if (format->wFormatTag == WAVE_FORMAT_PCM || format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        std::memcpy(&read.Format, format, sizeof read.Format);
        // Plain PCM and plain float have no valid-bits field, so every bit of the container counts
        // as valid.
        read.Samples.wValidBitsPerSample = format->wBitsPerSample;
        read.dwChannelMask = ChannelMask(format->nChannels);
        read.SubFormat = format->wFormatTag == WAVE_FORMAT_PCM ? KSDATAFORMAT_SUBTYPE_PCM
                                                               : KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    } else if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= kExtension) {
        std::memcpy(&read, format, sizeof read);
    } else {
        return std::nullopt;
    }
    // The result is always tagged extensible with the full extension, whatever form came in.
    read.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    read.Format.cbSize = kExtension;
    const WAVEFORMATEX& plain = read.Format;
    const WORD bits = plain.wBitsPerSample;
    const WORD valid = read.Samples.wValidBitsPerSample;
    // Besides the kinds the engine converts, 24 valid bits in a 32-bit container passes, while 20
    // valid bits in any container does not.
    const bool sampleKnown =
        IsFloat(read) ? bits == 32 && valid == 32
                      : read.SubFormat == KSDATAFORMAT_SUBTYPE_PCM &&
                            ((bits == 16 && valid == 16) || (bits == 24 && valid == 24) ||
                             (bits == 32 && (valid == 32 || valid == 24)));
    // The sizes must agree: 2 channels of 24 bits need a block of 6 and, at 48000 Hz, 288000 bytes
    // per second.
    const bool consistent = plain.nChannels >= 1 && plain.nChannels <= 8 &&
                            plain.nSamplesPerSec >= 8000 && plain.nSamplesPerSec <= 384000 &&
                            plain.nBlockAlign == plain.nChannels * bits / 8 &&
                            plain.nAvgBytesPerSec == plain.nSamplesPerSec * plain.nBlockAlign;
    if (!sampleKnown || !consistent) return std::nullopt;
    return read;
}

SharedAnswer CheckSharedFormat(const WAVEFORMATEX* format, WORD deviceChannels, DWORD deviceRate) {
    const std::optional<WAVEFORMATEXTENSIBLE> read = ConvertibleFormat(format);
    if (!read) return {AUDCLNT_E_UNSUPPORTED_FORMAT, std::nullopt};
    if (read->Format.nChannels == deviceChannels && read->Format.nSamplesPerSec == deviceRate) {
        return {S_OK, std::nullopt};
    }
    // A 16-bit stereo stream at 44100 Hz on a 48000 Hz stereo device gets S_FALSE with the same
    // stream at 48000 Hz.
    return {S_FALSE, WithShape(*read, deviceChannels, deviceRate)};
}

// The output keeps the stream's channel count in the device's sample width, and volumes is indexed
// by stream channel, so it must hold at least that many entries.
std::vector<std::uint8_t> ThroughMix(const std::uint8_t* frames, std::size_t frameCount,
                                     const WAVEFORMATEXTENSIBLE& stream,
                                     const WAVEFORMATEXTENSIBLE& device,
                                     const std::vector<float>& volumes) {
    const std::size_t channels = stream.Format.nChannels;
    const std::size_t inWidth = stream.Format.wBitsPerSample / 8u;
    const std::size_t outWidth = device.Format.wBitsPerSample / 8u;
    std::vector<std::uint8_t> out(frameCount * channels * outWidth);
    for (std::size_t frame = 0; frame < frameCount; ++frame) {
        for (std::size_t channel = 0; channel < channels; ++channel) {
            const std::size_t sample = frame * channels + channel;
            const float mixed = ReadSample(frames + sample * inWidth, stream) * volumes[channel];
            WriteSample(mixed, &out[sample * outWidth], device);
        }
    }
    return out;
}

}  // namespace virtual_endpoint
