#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "comparison.h"

// The rising zero crossings of one channel, gathered as the frames go by.
struct ZeroCrossings {
    std::uint64_t count = 0;
    double first = 0, last = 0;  // where, in frames
    // Intervals between successive rising crossings that are one cycle of the tone (96 frames)
    // to within a thousandth of a frame, and the places where a run of other intervals begins:
    // a tone at 500 Hz whose phase jumps there. The tone's codes repeat every cycle, so its
    // interpolated crossings do too; a tone resampled by 1e-4 or more is off by 0.0096 frames a
    // cycle at least.
    std::uint64_t steady = 0;
    std::uint64_t jumps = 0;
    bool jumping = false;

    // Frames `frame` and `frame + 1` hold a and b.
    void Add(double a, double b, std::size_t frame) {
        if (!(a <= 0 && b > 0)) return;
        const double at = static_cast<double>(frame) + a / (a - b);
        if (count++ == 0) {
            first = at;
        } else if (std::fabs(at - last - 96) < 1e-3) {
            ++steady;
            jumping = false;
        } else if (!jumping) {
            ++jumps;
            jumping = true;
        }
        last = at;
    }
};

// The most likely cause of differences that no slip explains, from what the differing samples
// have in common, each checked against them: a DC offset (most samples moved, every one that
// moved by the same code), polarity inverted, digital silence inside the tone, a constant gain (in
// dB), low bits zero (truncated, with how many), isolated bit errors, or low bits changed at random
// (dither or noise); else says that the differences are of no known kind. `frames` is the span's
// length.
std::string DiagnoseDifferences(const Comparison& comparison, std::uint32_t bits,
                                std::uint64_t frames);

// A DC offset, when most samples of the span moved, all by the same code; else empty.
std::string DiagnoseOffset(const Comparison& comparison, std::uint64_t frames);

// Whether the tone has been resampled: the file's rate is not the tone's 48 kHz, or the tone's
// frequency, measured between its first and last rising zero crossings, is not 500 Hz. A tone
// whose cycles are nearly all exactly 500 Hz was not resampled, whatever that average says: its
// phase jumps instead, and the cause says where it does. Returns the cause, or an empty string.
std::string DiagnoseResampling(std::uint32_t sampleRate, const ZeroCrossings& crossings);

// The slips in words: "144 frames missing at capture frame 48000", and how many more.
std::string DescribeSlips(const Comparison& comparison);
