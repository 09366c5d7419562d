#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "audio_input.h"
#include "check.h"

// Where a check stands, for a progress line: frames read, and the frames the header promises
// (0 when unknown, as in a stream whose sizes were never written).
using CheckProgress = std::function<void(std::uint64_t framesRead, std::uint64_t framesDeclared)>;

// Reads an opened recording to its end in blocks through BitPerfectCheck. `progress`, when
// given, is called after each block. Returns the result; `problem` is set when reading failed.
CheckResult CheckInput(AudioInput& input, std::string& problem, const CheckProgress& progress = {},
                       std::size_t headFrames = 0);
