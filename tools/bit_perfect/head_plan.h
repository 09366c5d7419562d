#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reading.h"
#include "recording.h"

// The largest tone counter at the first compared frame that the check finds: a day at 48 kHz.
// The fuzzing build searches 2^20 (22 s), so that an input takes milliseconds, not seconds.
#ifdef BIT_PERFECT_FUZZING
constexpr std::uint64_t kLargestStartCounter = std::uint64_t{1} << 20;
#else
constexpr std::uint64_t kLargestStartCounter = std::uint64_t{1} << 32;
#endif

// How the whole recording is to be compared, decided from its first seconds (the head): the
// tone's channels, width and counter, and the reading through which it fits.
struct Plan {
    enum class Kind {
        kCounter,    // a counter fits exactly, or through a known harm
        kNoCounter,  // none fits: compared with the nearest tone, to say what happened
        kTooShort,   // less than a cycle
    };
    Kind kind = Kind::kNoCounter;
    std::uint32_t bits = 0;
    Reading reading;
    bool realign = false;          // search for dropped or repeated frames
    std::size_t first = 0;          // the first compared frame, in the head
    bool frameBefore = false;       // or, instead, the zero frame before the head
    std::uint64_t counter = 0;      // the tone's counter at the first compared frame
    std::uint64_t matches = 0;     // counters up to 2^32 that fit
    std::vector<std::uint32_t> toneChannels;  // the reference channel first
};

// Plans from the head: `head.first` is its first sounding frame; `frameBefore` says whether a
// frame (of silence) precedes it in the recording, which the compared span may take in.
Plan PlanFromHead(Recording head, bool frameBefore);
