/*
 * Reads a whole WAV, from a file or from bytes in memory, into one vector of doubles per channel.
 * Both entry points hand their stream to `ReadAll`, which opens an `AudioInput` on it, copies the
 * format, and de-interleaves blocks until `Read` returns no frames. The result is an empty string
 * on success, otherwise the reason.
 */
#include "wav_reader.h"

namespace {

std::string ReadAll(ByteStream& stream, WavAudio& audio) {
    AudioInput input;
    const std::string problem = input.Open(stream);
    if (!problem.empty()) return problem;
    const AudioFormat& format = input.format();
    audio.sampleRate = format.sampleRate;
    audio.containerBits = format.containerBits;
    audio.validBits = format.validBits;
    audio.encoding = format.encoding;
    audio.extensible = format.extensible;
    audio.channels.assign(format.channels, {});
    std::vector<double> block;
    for (;;) {
        block.clear();
        // Blocks of up to 16384 frames; `block` is cleared before each call.
        const std::size_t frames = input.Read(1 << 14, block);
        if (frames == 0) break;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::size_t c = 0; c < format.channels; ++c) {
                audio.channels[c].push_back(block[frame * format.channels + c]);
            }
        }
    }
    // A read error also ends the loop with zero frames; `Failed` tells it from the end of the
    // data, so a partly read file still yields an error.
    return input.Failed() ? "cannot read the file" : "";
}

}  // namespace

std::string ParseWavAudio(const std::vector<std::uint8_t>& image, WavAudio& audio) {
    MemoryStream stream(image.data(), image.size());
    return ReadAll(stream, audio);
}

std::string ReadWavAudio(const std::string& path, WavAudio& audio) {
    FileStream stream;
    const std::string problem = stream.Open(path);
    return problem.empty() ? ReadAll(stream, audio) : problem;
}
