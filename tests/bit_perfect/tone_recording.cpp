// tone_recording: writes a long recording of the tone from the comparison tone, for the checks
// of scale (recordings too long to keep in the tree): 24-bit stereo at 48 kHz, from counter 0,
// with one frame dropped where asked, as RIFF/WAVE or RF64 (sizes in a ds64 chunk).
// Usage: tone_recording OUT|- SECONDS [--drop FRAME] [--rf64]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "reference_tone.h"
#include "wav_image.h"

// Writes the WAVE or RF64 header first, then the tone in blocks of 16384 frames. Each block is
// generated whole, and the chosen frame's 6 bytes are cut from the block that holds it.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tone_recording OUT|- SECONDS [--drop FRAME] [--rf64]\n");
        return 2;
    }
    const std::uint64_t seconds = std::strtoull(argv[2], nullptr, 10);
    std::uint64_t drop = ~std::uint64_t{0};
    bool rf64 = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--drop") == 0 && i + 1 < argc) {
            drop = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--rf64") == 0) {
            rf64 = true;
        }
    }
    const std::uint64_t toneFrames = seconds * 48000;
    // A drop at or past the end removes nothing. For example, 1 second with --drop 100 gives 47999
    // frames.
    const std::uint64_t frames = toneFrames - (drop < toneFrames ? 1 : 0);
    const std::uint64_t dataBytes = frames * 6;
    // RF64 is forced when the RIFF size field cannot hold 36 + dataBytes. At 288000 bytes a
    // second, that happens from 14914 seconds onward.
    rf64 = rf64 || dataBytes + 36 > 0xFFFFFFFFu;
    std::vector<std::uint8_t> header;
    PutTag(header, rf64 ? "RF64" : "RIFF");
    Put(header, rf64 ? 0xFFFFFFFFu : 36 + dataBytes, 4);
    PutTag(header, "WAVE");
    if (rf64) {
        PutTag(header, "ds64");
        Put(header, 28, 4);
        // The RIFF size counts everything after its first 8 bytes: 12 + 36 + 24 + 8 header bytes
        // less 8, giving 72, plus the data.
        Put(header, 72 + dataBytes, 8);
        Put(header, dataBytes, 8);
        Put(header, frames, 8);
        Put(header, 0, 4);
    }
    PutTag(header, "fmt ");
    Put(header, 16, 4);
    Put(header, 1, 2);
    Put(header, 2, 2);
    Put(header, 48000, 4);
    Put(header, 48000 * 6, 4);
    Put(header, 6, 2);
    Put(header, 24, 2);
    PutTag(header, "data");
    // In RF64, the 0xFFFFFFFF size fields defer to the ds64 values above.
    Put(header, rf64 ? 0xFFFFFFFFu : dataBytes, 4);
#ifdef _WIN32
    // Binary mode keeps Windows from rewriting the bytes sent to stdout.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::FILE* out = std::strcmp(argv[1], "-") == 0 ? stdout : std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "tone_recording: cannot write %s\n", argv[1]);
        return 2;
    }
    std::fwrite(header.data(), 1, header.size(), out);
    reference_tone::ReferenceTone tone(48000, 2, 24);
    std::vector<std::uint8_t> block;
    constexpr std::uint64_t kBlock = 1 << 14;
    for (std::uint64_t at = 0; at < toneFrames;) {
        const std::uint64_t count = std::min(kBlock, toneFrames - at);
        tone.Next(static_cast<std::uint32_t>(count), block);
        // The tone still advances by the whole count, so frames after the drop keep their own
        // counter values.
        if (drop >= at && drop < at + count) {
            // For example, drop 20000 falls in the block at 16384, at byte (20000 - 16384) * 6 =
            // 21696.
            const std::size_t byte = static_cast<std::size_t>(drop - at) * 6;
            block.erase(block.begin() + static_cast<std::ptrdiff_t>(byte),
                        block.begin() + static_cast<std::ptrdiff_t>(byte) + 6);
        }
        if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) return 1;
        at += count;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
