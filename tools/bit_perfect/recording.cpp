/*
 * Turns decoded samples into the per-channel form the check reads. `FormatOf` takes the rate,
 * channel count and container from the input's format, folding float into a 32-bit container.
 * `MakeRecording` de-interleaves the samples, sorts channels into silent and tone channels, and
 * finds the span from the first to the last non-zero frame across the tone channels.
 * `CandidateWidths` then relies on that span and on `CodeAt` to keep only widths whose extra low
 * container bits are zero there; it must follow `MakeRecording`.
 */
#include "recording.h"

namespace {

// Float is always reported as 32-bit; a 20-bit stream in a 24-bit container reads "20 valid bits
// in 24-bit integer PCM".
std::string ContainerName(const AudioFormat& audio) {
    if (audio.encoding == AudioFormat::Encoding::kFloat) return "32-bit float";
    const std::string bits = std::to_string(audio.containerBits) + "-bit integer PCM";
    if (audio.validBits == audio.containerBits) return bits;
    return std::to_string(audio.validBits) + " valid bits in " + bits;
}

}  // namespace

// The cast truncates, so comparing back tells whether `scaled` had a fraction: at shift 8, 512
// gives code 2 and true, 300 gives 1.171875, code 1 and false.
bool CodeAt(double value, std::uint32_t shift, std::int64_t& code) {
    const double scaled = value / static_cast<double>(std::int64_t{1} << shift);  // exact
    // Also refuses NaN, which fails every comparison.
    if (!(scaled >= -2147483648.0 && scaled <= 2147483648.0)) return false;
    code = static_cast<std::int64_t>(scaled);
    return static_cast<double>(code) == scaled;
}

RecordingFormat FormatOf(const AudioFormat& audio) {
    RecordingFormat format;
    format.sampleRate = audio.sampleRate;
    format.channels = audio.channels;
    format.isFloat = audio.encoding == AudioFormat::Encoding::kFloat;
    format.containerBits = format.isFloat ? 32 : audio.containerBits;
    format.container = ContainerName(audio);
    return format;
}

Recording MakeRecording(const RecordingFormat& format, const std::vector<double>& interleaved) {
    Recording recording;
    recording.sampleRate = format.sampleRate;
    recording.isFloat = format.isFloat;
    recording.containerBits = format.containerBits;
    // Zero channels give zero frames instead of a division by zero; a trailing partial frame is
    // dropped.
    const std::size_t frames = format.channels == 0 ? 0 : interleaved.size() / format.channels;
    recording.channels.assign(format.channels, std::vector<double>(frames));
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::uint32_t c = 0; c < format.channels; ++c) {
            recording.channels[c][frame] = interleaved[frame * format.channels + c];
        }
    }
    // Whether `first` and `last` hold a tone channel's span yet; the first tone channel sets them,
    // later ones widen them.
    bool any = false;
    for (std::uint32_t c = 0; c < recording.channels.size(); ++c) {
        const std::vector<double>& samples = recording.channels[c];
        std::size_t first = samples.size();
        std::size_t last = 0;
        for (std::size_t frame = 0; frame < samples.size(); ++frame) {
            if (samples[frame] != 0.0) {  // NaN is not silence either
                if (first == samples.size()) first = frame;
                last = frame;
            }
        }
        // `first` still equal to the size means no non-zero sample was found.
        if (first == samples.size()) {
            recording.silentChannels.push_back(c);
            continue;
        }
        recording.toneChannels.push_back(c);
        // The span is the union over tone channels: one non-zero over frames 10 to 90 and another
        // over 5 to 80 give 5 to 90.
        recording.first = any ? std::min(recording.first, first) : first;
        recording.last = any ? std::max(recording.last, last) : last;
        any = true;
    }
    return recording;
}

std::vector<std::uint32_t> CandidateWidths(const Recording& recording) {
    std::vector<std::uint32_t> widths;
    for (const std::uint32_t bits : {16u, 24u, 32u}) {
        // Widths ascend, so the first one wider than the container ends the search: a 24-bit
        // container never offers 32.
        if (bits > recording.containerBits) break;
        // At a 32-bit container and 16 bits the shift is 16, so every sample in the span must be a
        // multiple of 65536.
        const std::uint32_t shift = recording.containerBits - bits;
        bool fits = true;
        for (const std::uint32_t c : recording.toneChannels) {
            const std::vector<double>& samples = recording.channels[c];
            std::int64_t code;
            // `fits` carries across channels, so after one misfit the remaining channels are not
            // scanned; with no tone channels every width up to the container fits.
            for (std::size_t frame = recording.first; fits && frame <= recording.last; ++frame) {
                fits = CodeAt(samples[frame], shift, code);
            }
        }
        if (fits) widths.push_back(bits);
    }
    return widths;
}
