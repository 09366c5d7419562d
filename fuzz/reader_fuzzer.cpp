// libFuzzer target: the block reader on any bytes, read to the end in small blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryStream stream(data, size);
    AudioInput input;
    if (!input.Open(stream).empty()) return 0;
    std::vector<double> samples;
    const std::size_t channels = input.format().channels;
    while (input.Read(7, samples) > 0) {
        if (samples.size() % channels != 0) __builtin_trap();
        samples.clear();
    }
    return 0;
}
