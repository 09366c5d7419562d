#include "counter_search.h"

#include <algorithm>

#include "reference_tone.h"
#include "tone/sine.h"
#include "tone_codes.h"

namespace {

using tone_codes::kPeriod;
using tone_codes::kRate;

using tone_codes::kOffsetPerCounter;

using tone_codes::FirstPeriod;
using tone_codes::PeriodFrame;
using tone_codes::PhaseOffset;
using tone_codes::RoughPhaseOffset;

// One frame of the window as judged for counters of one residue.
struct Probe {
    std::uint32_t index;       // in the window
    std::uint32_t periods;     // whole periods from the counter's residue to this frame
    std::uint32_t residue;     // the frame's place in the period
    double lowEdge, highEdge;  // the values that round into the allowed codes
    double sine, cosine;       // scaled to the width
    std::int64_t low, high;
    double survival;  // share of counters that pass, roughly
    // How far a value from the rough offset may lie from the first-order value, plus the margin
    // at the largest offset, at most: the offset's error times the slope, the margin, and the
    // rounding of the value.
    double slack;
};

double Overlap(double low, double high, double bound) {
    const double from = std::max(low, -bound);
    const double to = std::min(high, bound);
    return to > from ? (to - from) / (2 * bound) : 0.0;
}

// The probes for counters r + 96 m, most selective first; empty when no counter of this
// residue up to `largest` can match, whatever its offsets.
std::vector<Probe> Probes(const std::vector<CodeRange>& window, std::uint32_t bits, std::uint32_t r,
                          const std::vector<PeriodFrame>& period, std::uint64_t largest) {
    const double scale = static_cast<double>(tone_codes::Peak(bits));
    const double bound = kOffsetPerCounter * static_cast<double>(largest) + 1e-300;
    std::vector<Probe> probes;
    probes.reserve(window.size());
    for (std::uint32_t i = 0; i < window.size(); ++i) {
        const std::uint32_t j = (r + i) % kPeriod;
        Probe probe{i,
                    (r + i) / kPeriod,
                    j,
                    static_cast<double>(window[i].low) - 0.5,
                    static_cast<double>(window[i].high) + 0.5,
                    scale * period[j].sine,
                    scale * period[j].cosine,
                    window[i].low,
                    window[i].high,
                    1.0,
                    0.0};
        const double slope = probe.cosine < 0 ? -probe.cosine : probe.cosine;
        const double swing = slope * bound;
        probe.slack = slope * tone_codes::kRoughOffsetError + scale * (4e-15 + bound * bound);
        if (probe.high < probe.low || probe.highEdge < probe.sine - swing - 1.0 ||
            probe.lowEdge > probe.sine + swing + 1.0) {
            return {};
        }
        if (swing > 1e-3) {
            const double a = (probe.lowEdge - probe.sine) / probe.cosine;
            const double b = (probe.highEdge - probe.sine) / probe.cosine;
            probe.survival = Overlap(std::min(a, b), std::max(a, b), bound);
        }
        probes.push_back(probe);
    }
    std::stable_sort(probes.begin(), probes.end(),
                     [](const Probe& x, const Probe& y) { return x.survival < y.survival; });
    return probes;
}

// Whether the tone's code at counter r + 96 m + probe.index lies in the probe's range.
bool Passes(const Probe& probe, std::uint64_t counter, double m, std::uint32_t bits, double scale,
            const std::vector<PeriodFrame>& period) {
    const double phase = reference_tone::Phase(counter, kRate);
    const double periods = m + probe.periods;  // exact: below 2^27
    const double base = period[probe.residue].phase;
    // The rough offset decides at a fraction of the cost, as the precise one would, unless the
    // value lies within the slack of an edge.
    const double rough = probe.sine + probe.cosine * RoughPhaseOffset(phase, periods, base);
    if (rough < probe.lowEdge - probe.slack || rough > probe.highEdge + probe.slack) return false;
    if (rough > probe.lowEdge + probe.slack && rough < probe.highEdge - probe.slack) return true;
    const double offset = PhaseOffset(phase, periods, base);
    // sin(base + offset) to first order; the margin covers the second-order term, the last
    // places of Sine and of the product by the scale, and the rounding of this estimate.
    const double value = probe.sine + probe.cosine * offset;
    const double margin = scale * (2e-15 + offset * offset);
    if (value < probe.lowEdge - margin || value > probe.highEdge + margin) return false;
    if (value > probe.lowEdge + margin && value < probe.highEdge - margin) return true;
    const std::int64_t code = reference_tone::Code(Sine(phase), bits);
    return code >= probe.low && code <= probe.high;
}

}  // namespace

CounterMatches FindCounters(const std::vector<CodeRange>& window, std::uint32_t bits,
                            std::uint64_t first, std::uint64_t last, std::size_t keep) {
    CounterMatches matches;
    if (window.empty() || first > last || last + window.size() > kLargestSearchedCounter) {
        return matches;
    }
    const std::vector<PeriodFrame> period = FirstPeriod();
    const double scale = static_cast<double>(tone_codes::Peak(bits));
    for (std::uint32_t r = 0; r < kPeriod; ++r) {
        if (last < r) break;
        const std::uint64_t mFirst = first <= r ? 0 : (first - r + kPeriod - 1) / kPeriod;
        const std::uint64_t mLast = (last - r) / kPeriod;
        if (mFirst > mLast) continue;
        const std::vector<Probe> probes = Probes(window, bits, r, period, last + window.size());
        if (probes.empty()) continue;
        std::size_t listed = 0;  // of this residue: the smallest `keep` of all are among these
        // m also as a double, counted alongside: a 32-bit build converts a 64-bit integer slowly.
        auto periods = static_cast<double>(mFirst);
        for (std::uint64_t m = mFirst; m <= mLast; ++m, periods += 1) {
            const std::uint64_t counter = r + kPeriod * m;
            bool all = true;
            for (const Probe& probe : probes) {
                if (!Passes(probe, counter + probe.index, periods, bits, scale, period)) {
                    all = false;
                    break;
                }
            }
            if (!all) continue;
            ++matches.count;
            if (listed++ < keep) matches.counters.push_back(counter);
        }
    }
    std::sort(matches.counters.begin(), matches.counters.end());
    if (matches.counters.size() > keep) matches.counters.resize(keep);
    return matches;
}
