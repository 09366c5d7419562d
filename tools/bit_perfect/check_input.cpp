/*
 * Reads an opened recording to its end in blocks of at most 2^15 samples, feeding each block to
 * one BitPerfectCheck and reporting progress after each; a failed read still returns the verdict
 * on the frames read, with `problem` set.
 */
#include "check_input.h"

#include <algorithm>
#include <vector>

namespace {

// Samples converted at once: a block that stays in the processor's cache, whatever the channels.
constexpr std::size_t kBlockSamples = 1 << 15;

}  // namespace

CheckResult CheckInput(AudioInput& input, std::string& problem, const CheckProgress& progress,
                       std::size_t headFrames) {
    problem.clear();
    BitPerfectCheck check(FormatOf(input.format()), headFrames);
    const std::size_t channels = std::max<std::size_t>(input.format().channels, 1);
    // At least one frame per block; with 6 channels, 32768 / 6 gives 5461 frames, or 32766
    // samples.
    const std::size_t blockFrames = std::max<std::size_t>(kBlockSamples / channels, 1);
    std::vector<double> block(blockFrames * channels);
    std::uint64_t read = 0;
    for (;;) {
        const std::size_t frames = input.Read(blockFrames, block.data());
        // A read of zero frames ends the loop whether the input ended or failed; Failed() tells
        // the two apart afterwards.
        if (frames == 0) break;
        check.Feed(block.data(), frames);
        read += frames;
        if (progress) progress(read, input.DeclaredFrames());
    }
    if (input.Failed()) problem = "cannot read the recording";
    return check.Finish();
}
