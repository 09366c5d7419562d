/*
 * Builds the formats offered to a device for exclusive capture, and reads back whatever format a
 * stream ended up with. MakeCaptureFormat fills an extensible 48 kHz stereo PCM record from a
 * candidate. ReadableFormat parses a device's record, plain or extensible, into an AudioFormat and
 * sets `problem` when the check cannot read those samples. DescribeSamples names the sample type
 * for the stream's description.
 */
#include "wasapi_format.h"

#include <cstring>

namespace {

constexpr WORD kChannels = 2;
constexpr DWORD kFramesPerSecond = 48000;

}  // namespace

const CaptureFormatCandidate kCaptureFormatCandidates[4] = {
    {32, 32},
    {32, 24},
    {24, 24},
    {16, 16},
};

WAVEFORMATEXTENSIBLE MakeCaptureFormat(const CaptureFormatCandidate& candidate) {
    WAVEFORMATEXTENSIBLE format;
    std::memset(&format, 0, sizeof format);
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = kChannels;
    format.Format.nSamplesPerSec = kFramesPerSecond;
    format.Format.wBitsPerSample = candidate.bitsPerSample;
    // Bytes per frame come from the container width, not the valid bits: 2 × 32 / 8 = 8 for 24
    // valid bits in 32, and 2 × 16 / 8 = 4 for 16-bit.
    format.Format.nBlockAlign = static_cast<WORD>(kChannels * candidate.bitsPerSample / 8);
    format.Format.nAvgBytesPerSec = kFramesPerSecond * format.Format.nBlockAlign;
    // The size of the extension, so a reader of the record knows the extensible fields follow.
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = candidate.validBitsPerSample;
    format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    format.SubFormat = wasapi::kPcmSubFormat;
    return format;
}

AudioFormat ReadableFormat(const std::vector<BYTE>& bytes, std::string& problem) {
    AudioFormat format;
    WAVEFORMATEX head;
    if (bytes.size() < sizeof head) {
        problem = "the device's format record is too short";
        return format;
    }
    std::memcpy(&head, bytes.data(), sizeof head);
    format.sampleRate = head.nSamplesPerSec;
    format.channels = head.nChannels;
    format.containerBits = head.wBitsPerSample;
    // Valid bits start as the container width, which is what a plain record means; an extensible
    // record may narrow them below.
    format.validBits = head.wBitsPerSample;
    format.blockAlign = head.nBlockAlign;
    bool floating = head.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    bool integer = head.wFormatTag == WAVE_FORMAT_PCM;
    if (head.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        WAVEFORMATEXTENSIBLE whole;
        // Both the bytes present and the record's own cbSize must cover the extension before it is
        // copied out.
        if (bytes.size() < sizeof whole || head.cbSize < sizeof whole - sizeof head) {
            problem = "the device's extensible format record is too short";
            return format;
        }
        std::memcpy(&whole, bytes.data(), sizeof whole);
        format.extensible = true;
        // A zero valid-bit count leaves the container width in place.
        if (whole.Samples.wValidBitsPerSample != 0) {
            format.validBits = whole.Samples.wValidBitsPerSample;
        }
        floating = IsEqualGUID(whole.SubFormat, wasapi::kFloatSubFormat) != FALSE;
        integer = IsEqualGUID(whole.SubFormat, wasapi::kPcmSubFormat) != FALSE;
    }
    // Anything not float is labelled integer here; an unknown sub-format sets neither flag and is
    // still caught below.
    format.encoding = floating ? AudioFormat::Encoding::kFloat : AudioFormat::Encoding::kInteger;
    const bool widthReadable = floating
                                   ? format.containerBits == 32
                                   : (format.containerBits == 16 || format.containerBits == 24 ||
                                      format.containerBits == 32);
    // Rejects unknown encodings, float that is not 32 bits, and integer widths other than 16, 24
    // or 32. Also rejects zero channels, more valid bits than the container, and a block alignment
    // other than channels times container bytes (stereo 24-bit needs 6). The filled format is
    // returned even then; only `problem` tells the caller.
    if ((!floating && !integer) || !widthReadable || format.channels == 0 ||
        format.blockAlign != format.channels * format.containerBits / 8 ||
        format.validBits > format.containerBits) {
        problem = "the device captures in a format the check cannot read (tag " +
                  std::to_string(head.wFormatTag) + ", " + std::to_string(head.wBitsPerSample) +
                  " bits)";
    }
    return format;
}

std::string DescribeSamples(const AudioFormat& format) {
    if (format.encoding == AudioFormat::Encoding::kFloat) {
        return std::to_string(format.containerBits) + "-bit float";
    }
    // 24 valid bits in a 32-bit container read "24 valid bits in 32"; equal widths read just
    // "24-bit".
    if (format.validBits != format.containerBits) {
        return std::to_string(format.validBits) + " valid bits in " +
               std::to_string(format.containerBits);
    }
    return std::to_string(format.containerBits) + "-bit";
}
