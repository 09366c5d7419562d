// libFuzzer target: the whole check on any bytes, through the reader, with a head of 960 frames
// so that short inputs also reach the streaming comparison past the plan.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio_input.h"
#include "check_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryStream stream(data, size);
    AudioInput input;
    if (!input.Open(stream).empty()) return 0;
    // The check keeps the samples of at most 64 channels in its held frames.
    if (input.format().channels > 64) return 0;
    std::string problem;
    const std::string line = VerdictLine(CheckInput(input, problem, {}, 960));
    if (line.rfind("bit-perfect: ", 0) != 0) __builtin_trap();
    return 0;
}
