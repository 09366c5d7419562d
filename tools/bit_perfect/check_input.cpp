#include "check_input.h"

#include <vector>

namespace {

constexpr std::size_t kBlockFrames = 1 << 14;

}  // namespace

CheckResult CheckInput(AudioInput& input, std::string& problem, const CheckProgress& progress,
                       std::size_t headFrames) {
    problem.clear();
    BitPerfectCheck check(FormatOf(input.format()), headFrames);
    std::vector<double> block;
    block.reserve(kBlockFrames * input.format().channels);
    std::uint64_t read = 0;
    for (;;) {
        block.clear();
        const std::size_t frames = input.Read(kBlockFrames, block);
        if (frames == 0) break;
        check.Feed(block.data(), frames);
        read += frames;
        if (progress) progress(read, input.DeclaredFrames());
    }
    if (input.Failed()) problem = "cannot read the recording";
    return check.Finish();
}
