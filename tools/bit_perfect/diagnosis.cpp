/*
 * Turns a comparison's statistics into one short cause in words. Differences that no slip explains
 * are tested against known harms in a fixed order, and the first that fits is returned. Resampling
 * is judged from the file's rate and the tone's rising zero crossings. Slips are described by the
 * first one plus a count of the rest.
 */
#include "diagnosis.h"

#include <cmath>
#include <cstdio>

#include "tone_codes.h"

namespace {

// snprintf cuts any longer result to fit the 64-byte buffer.
std::string Printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string DiagnoseDifferences(const Comparison& comparison, std::uint32_t bits,
                                std::uint64_t frames) {
    const DifferenceStats& s = comparison.stats;
    const double readable = static_cast<double>(s.samples - s.unreadable);
    if (s.samples == 0 || readable == 0) return "samples that are no integer code";
    const std::string offset = DiagnoseOffset(comparison, frames);
    // A DC offset is tried first, since every moved sample shifting by the same code leaves
    // nothing else to explain.
    if (!offset.empty()) return offset;
    // Polarity is the whole recording's: a tone inverted only in stretches (as where it runs
    // half a cycle out after frames missing or repeated) leaves the rest exact. All but the
    // frames where the tone is zero (2 in 96) differ when it is inverted throughout.
    const bool mostFramesDiffer = comparison.unexplained * 10 >= frames * 9;
    if (s.negated == s.samples && mostFramesDiffer) return "polarity inverted";
    if (s.silent == s.samples) return "digital silence inside the tone";
    // This is the least-squares gain of the recorded samples on the tone's, and the residual is
    // the expanded sum of (recorded - gain * tone)^2. The gain explains the differences when it
    // leaves under a quarter of their squared sum: a recording at half level gives gain 0.5, a
    // residual near 0, and -6.02 dB.
    const double gain = s.sumRecordedTone / s.sumToneTone;
    const double residual =
        s.sumRecordedRecorded - 2 * gain * s.sumRecordedTone + gain * gain * s.sumToneTone;
    const bool gainExplains = s.sumToneTone > 0 && residual < 0.25 * s.sumDifference2;
    // A negative gain counts as inversion only when nearly all frames differ, and a gain within
    // 1e-6 of -1 drops the gain clause.
    if (gainExplains && gain < 0 && mostFramesDiffer) {
        return "polarity inverted" +
               (std::fabs(gain + 1) > 1e-6
                    ? Printed(", with a constant gain of %+.2f dB", 20 * std::log10(-gain))
                    : "");
    }
    if (gainExplains && gain > 0 && std::fabs(gain - 1) > 1e-5) {
        const double db = 20 * std::log10(gain);
        // Gains under 0.01 dB get four decimals, so a gain of 1.0001 prints as +0.0009 dB rather
        // than +0.00.
        return Printed(std::fabs(db) < 0.01 ? "constant gain %+.4f dB" : "constant gain %+.2f dB",
                       db);
    }
    const double largest = s.largestDifference;
    // For example, 24 bits whose low 8 are zero in every sample, with no difference reaching 256,
    // reads as truncated to 16 bits.
    if (s.lowZeroBits < 64 && s.lowZeroBits > 0 && s.lowZeroBits < bits &&
        largest < std::ldexp(1.0, static_cast<int>(s.lowZeroBits))) {
        return "low bits zero: truncated to " + std::to_string(bits - s.lowZeroBits) +
               " bits (the low " + std::to_string(s.lowZeroBits) + " of " + std::to_string(bits) +
               " are zero)";
    }
    const std::uint64_t differing = comparison.unexplained;
    // Isolated means no two unexplained frames are adjacent and at most one frame in 100 is
    // unexplained, such as 480 of 48000.
    if (comparison.unexplainedAdjacent == 0 && differing * 100 <= frames) {
        return "isolated bit errors in " + std::to_string(differing) + " frame" +
               (differing == 1 ? "" : "s") +
               (s.oneBitFlips == s.samples ? ", one flipped bit each" : "");
    }
    const double peak = static_cast<double>(tone_codes::Peak(bits));
    // Differences within a 1024th of the tone's peak code count as dither or noise.
    if (largest <= peak / 1024) {
        return "low bits changed at random (dither or noise), by up to " +
               Printed("%.0f", largest) + (largest == 1 ? " code" : " codes");
    }
    return "differences of no known kind, by up to " + Printed("%.0f", largest) +
           (largest == 1 ? " code" : " codes");
}

std::string DiagnoseOffset(const Comparison& comparison, std::uint64_t frames) {
    const DifferenceStats& s = comparison.stats;
    // Most samples moved, all by the same code: those that did not are where it clipped.
    if (s.unreadable > 0 || s.samples * 2 <= frames ||
        s.smallestDifference != s.greatestDifference) {
        return {};
    }
    const double offset = s.smallestDifference;
    return "DC offset of " + Printed("%+.0f", offset) +
           (offset == 1 || offset == -1 ? " code" : " codes");
}

std::string DiagnoseResampling(std::uint32_t sampleRate, const ZeroCrossings& crossings) {
    if (sampleRate != tone_codes::kRate) {
        return "resampled: the file is at " + std::to_string(sampleRate) +
               " Hz, the tone at 48000 Hz";
    }
    // The frequency needs at least two intervals between crossings.
    if (crossings.count < 3) return {};
    // Intervals are divided by the frames they span: 100 crossings 9504 frames apart give 99 *
    // 48000 / 9504 = 500 Hz.
    const double frequency = static_cast<double>(crossings.count - 1) * tone_codes::kRate /
                             (crossings.last - crossings.first);
    if (std::fabs(frequency / 500 - 1) < 1e-4) return {};
    const std::uint64_t intervals = crossings.count - 1;
    // When at least 9 in 10 intervals are exactly one cycle, an average that is off comes from
    // phase jumps, not from a changed rate.
    if (crossings.steady * 10 >= intervals * 9) {
        return "the tone runs at 500 Hz, but its phase jumps at " +
               std::to_string(crossings.jumps) + (crossings.jumps == 1 ? " place" : " places") +
               " (frames missing or repeated there)";
    }
    return "resampled: the tone runs at " + Printed("%.3f", frequency) + " Hz, not 500 Hz";
}

std::string DescribeSlips(const Comparison& comparison) {
    // Expects at least one slip; only the first is described in full, and slipCount covers the
    // rest.
    const Slip& slip = comparison.slips.front();
    const std::uint64_t count =
        static_cast<std::uint64_t>(slip.shift < 0 ? -slip.shift : slip.shift);
    std::string text = std::to_string(count) + (count == 1 ? " frame " : " frames ") +
                       (slip.shift > 0 ? "missing" : "repeated") +
                       (slip.captureFrame == slip.lastFrame
                            ? " at capture frame " + std::to_string(slip.captureFrame)
                            : " at capture frames " + std::to_string(slip.captureFrame) + "-" +
                                  std::to_string(slip.lastFrame));
    const std::uint64_t more = comparison.slipCount - 1;
    if (more > 0) {
        text += ", and " + std::to_string(more) + " more gap" + (more == 1 ? "" : "s") +
                " or repeat" + (more == 1 ? "" : "s") + " after it";
    }
    return text;
}
