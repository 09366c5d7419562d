#include "tone_codes.h"

#include <cmath>

#include "reference_tone.h"
#include "tone/sine.h"

namespace tone_codes {

namespace {

// hi + lo += term, exactly (Knuth's two-sum into hi, the rounding error into lo).
void Accumulate(double& hi, double& lo, double term) {
    const double sum = hi + term;
    const double part = sum - hi;
    lo += (hi - (sum - part)) + (term - part);
    hi = sum;
}

constexpr double kFastLimit = 8589934592.0;  // 2^33: periods stay below 2^27

}  // namespace

std::int64_t Code(std::uint64_t counter, std::uint32_t bits) {
    return reference_tone::Code(Sine(reference_tone::Phase(counter, kRate)), bits);
}

std::int64_t Peak(std::uint32_t bits) { return (std::int64_t{1} << (bits - 1)) - 1; }

std::vector<PeriodFrame> FirstPeriod() {
    std::vector<PeriodFrame> frames(kPeriod);
    for (std::uint32_t j = 0; j < kPeriod; ++j) {
        const double phase = reference_tone::Phase(j, kRate);
        frames[j] = {phase, Sine(phase), Sine(phase + 0x1.921fb54442d18p+0)};
    }
    return frames;
}

double PhaseOffset(double phase, double periods, double base) {
    double hi = phase - periods * kTwoPi1;  // exact: both lie within a factor 2 of each other
    double lo = 0.0;
    Accumulate(hi, lo, -base);
    Accumulate(hi, lo, -periods * kTwoPi2);
    Accumulate(hi, lo, -periods * kTwoPi3);
    Accumulate(hi, lo, -periods * kTwoPi4);
    return hi + lo;
}

FastCodes::FastCodes(std::uint32_t bits)
    : bits_(bits),
      scale_(static_cast<double>(Peak(bits))),
      period_(FirstPeriod()),
      code_(kPeriod),
      steady_(kPeriod) {
    // Up to 2^32 + 96, the offset stays below this, and the margin of Moved below this.
    const double largestOffset = kOffsetPerCounter * (4294967296.0 + 2 * kPeriod);
    const double margin = scale_ * (2e-15 + largestOffset * largestOffset);
    for (std::uint32_t j = 0; j < kPeriod; ++j) {
        PeriodFrame& frame = period_[j];
        frame.sine *= scale_;
        frame.cosine *= scale_;
        code_[j] = Code(j, bits);
        // The value moves by at most |cosine| * offset, the offset by kOffsetPerCounter per
        // counter (from the residue's own, at most 96 counters' worth): it stays on the side of
        // the edges that it has at counter j while that is less than its distance to the
        // nearer edge, less the margin.
        const double below = std::floor(frame.sine);
        const double fraction = frame.sine - below;
        const double distance = (fraction < 0.5 ? 0.5 - fraction : fraction - 0.5) - margin;
        const double slope = std::fabs(frame.cosine) * kOffsetPerCounter;
        const double steady = distance <= 0 ? 0 : distance / slope - 2 * kPeriod;
        steady_[j] = steady <= 0              ? 0
                     : steady >= 4294967296.0 ? std::uint64_t{1} << 32
                                              : static_cast<std::uint64_t>(steady);
        // Where the first period's own value lies within the margin of an edge, the code there
        // comes from Sine, and no other counter of the residue is assumed to share it.
        if (distance <= 0) steady_[j] = 0;
    }
}

std::int64_t FastCodes::Moved(std::uint64_t counter, std::uint32_t residue) const {
    const auto n = static_cast<double>(counter);  // exact below 2^53
    if (n >= kFastLimit) return Code(counter, bits_);
    // Exact: a whole number of periods below 2^53.
    const double periods = (n - residue) / kPeriod;
    const PeriodFrame& frame = period_[residue];
    const double phase = reference_tone::Phase(counter, kRate);
    const double offset = RoughPhaseOffset(phase, periods, frame.phase);
    // sin(base + offset) to first order; the margin covers the second-order term (the rough
    // offset's square differs from the precise one's by under 1e-20), the last places of Sine
    // and of the product by the scale, the rounding of this estimate, and the rough offset's
    // error times the slope.
    const double value = frame.sine + frame.cosine * offset;
    const double margin =
        scale_ * (4e-15 + offset * offset + 1e-20) + std::fabs(frame.cosine) * kRoughOffsetError;
    // The nearest integer, ties to even, without a call to the library: adding 1.5 * 2^52 leaves
    // no fraction (|value| < 2^31). It is the code unless the value lies within the margin of
    // a rounding edge.
    constexpr double kRounder = 6755399441055744.0;
    const double nearest = (value + kRounder) - kRounder;
    const double distance = value - nearest;
    if ((distance < 0 ? -distance : distance) < 0.5 - margin) {
        return static_cast<std::int64_t>(nearest);
    }
    return Code(counter, bits_);
}

}  // namespace tone_codes
