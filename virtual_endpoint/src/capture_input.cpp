/*
 * Reads a RIFF WAVE file whole into memory and keeps only the raw sample bytes of its data chunk,
 * as the input a capture device plays from. It walks the chunks after the 12-byte header and needs
 * a fmt chunk of integer PCM at 48000 Hz, with the device's channel count and a 16, 24 or 32-bit
 * container, before it takes a data chunk. The data is trimmed to whole frames; each failure
 * returns nullopt with a message in error.
 */
#include <algorithm>
#include <fstream>
#include <iterator>

#include "virtual_endpoint/virtual_endpoint.h"

namespace virtual_endpoint {
namespace {

std::uint32_t LittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, unsigned size) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

bool TagAt(const std::vector<std::uint8_t>& bytes, std::size_t at, const char* tag) {
    return bytes.size() >= at + 4 && std::equal(tag, tag + 4, bytes.data() + at);
}

// PCM's GUID (KSDATAFORMAT_SUBTYPE_PCM), as an extensible fmt chunk holds it from byte 24.
const std::uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

}  // namespace

std::optional<CaptureInput> ReadCaptureInput(const std::string& path, WORD channels,
                                             std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    // The RIFF size field is not read; the file's own length bounds the walk.
    if (!TagAt(bytes, 0, "RIFF") || !TagAt(bytes, 8, "WAVE")) {
        error = path + " is not a RIFF WAVE file";
        return std::nullopt;
    }
    std::optional<WORD> bits;
    // Each chunk is a 4-byte tag, a 4-byte little-endian size and a body; the walk stops when
    // fewer than 8 bytes remain for another header.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = LittleEndian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (TagAt(bytes, at, "fmt ")) {
            // A fmt chunk shorter than 16 bytes, or running past the file, stops the walk, which
            // then ends in the no-fmt error.
            if (size < 16 || body + size > bytes.size()) break;
            const std::uint32_t tag = LittleEndian(bytes, body, 2);
            // An extensible chunk counts as PCM only when it is at least 40 bytes, so the
            // sub-format at body + 24 lies inside it.
            const bool pcm =
                tag == WAVE_FORMAT_PCM ||
                (tag == WAVE_FORMAT_EXTENSIBLE && size >= 40 &&
                 std::equal(kPcmSubFormat, kPcmSubFormat + 16, bytes.data() + body + 24));
            // Within the fmt body: the format tag at 0, channels at 2, sample rate at 4, bits per
            // sample at 14.
            const WORD container = static_cast<WORD>(LittleEndian(bytes, body + 14, 2));
            if (!pcm || LittleEndian(bytes, body + 2, 2) != channels ||
                LittleEndian(bytes, body + 4, 4) != 48000 ||
                (container != 16 && container != 24 && container != 32)) {
                error = path + " is not integer PCM of 16, 24 or 32 bits at 48000 Hz with " +
                        std::to_string(channels) + " channels";
                return std::nullopt;
            }
            // Only from here on is a data chunk taken; a data chunk before any fmt is passed over
            // like an unknown chunk.
            bits = container;
        } else if (TagAt(bytes, at, "data") && bits) {
            // A writer that never came back to set the size leaves it too large: the file's end
            // ends the data.
            const std::size_t end = std::min<std::size_t>(bytes.size(), body + std::size_t{size});
            const std::size_t frameBytes = std::size_t{*bits} / 8 * channels;
            CaptureInput input;
            input.bitsPerSample = *bits;
            const std::uint8_t* const first = bytes.data() + body;
            // Trims to whole frames: with 24-bit stereo a frame is 6 bytes, so 1000 data bytes
            // keep 996.
            input.bytes.assign(first, first + (end - body) / frameBytes * frameBytes);
            return input;
        }
        // A chunk of size 7 moves the walk on by 8 + 7 + 1 = 16 bytes.
        at = body + size + (size & 1);  // chunks are padded to even sizes
    }
    // Reached when the walk runs out or stops at a bad fmt chunk before taking any data.
    error = path + " has no fmt chunk before a data chunk";
    return std::nullopt;
}

}  // namespace virtual_endpoint
