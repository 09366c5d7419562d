#include "head_plan.h"

#include <algorithm>

#include "comparison.h"
#include "counter_search.h"
#include "tone_codes.h"

namespace {

constexpr std::size_t kSearchFrames = 4800;  // 200 rounding-edge frames
constexpr std::size_t kCountersFollowed = 256;
constexpr std::size_t kReferenceChannels = 4;  // tried in turn to find the counter

struct Alignment {
    bool found = false;
    std::uint64_t counter = 0;  // at recording.first
    std::uint64_t matches = 0;
};

// How many frames from `from` on match the tone from `counter` on, up to the head's end.
std::size_t MatchingRun(const Recording& recording, std::uint32_t bits, const Reading& reading,
                        std::size_t from, std::uint64_t counter) {
    const std::uint32_t shift = recording.containerBits - bits;
    const std::vector<double>& samples = recording.channels[recording.toneChannels.front()];
    const tone_codes::FastCodes codes(bits);
    std::size_t frame = from;
    while (frame <= recording.last &&
           Matches(samples[frame], shift, reading, codes.At(counter + (frame - from)))) {
        ++frame;
    }
    return frame - from;
}

// Finds the counter at the span's first frame from a stretch at its start, or failing that
// from one in its middle (a difference in the first stretch), for counters up to 2^32. The
// rounding edges of counters far apart can agree over a stretch, so each counter found there
// is followed on to the head's end: the one that matches longest wins.
Alignment Align(const Recording& recording, std::uint32_t bits, const Reading& reading) {
    const std::uint32_t shift = recording.containerBits - bits;
    const std::size_t span = recording.last - recording.first + 1;
    const std::size_t length = std::min(span, kSearchFrames);
    const std::vector<double>& samples = recording.channels[recording.toneChannels.front()];
    Alignment alignment;
    for (const std::size_t offset : {std::size_t{0}, (span - length) / 2}) {
        if (offset > 0 && offset < length) break;  // the same frames again
        std::vector<CodeRange> window(length);
        const std::size_t start = recording.first + offset;
        for (std::size_t i = 0; i < length; ++i) {
            window[i] = AllowedCodes(samples[start + i], shift, reading);
        }
        const CounterMatches matches =
            FindCounters(window, bits, offset, kLargestStartCounter + offset, kCountersFollowed);
        if (matches.count == 0) continue;
        std::size_t longest = 0;
        for (const std::uint64_t counter : matches.counters) {
            const std::size_t run = MatchingRun(recording, bits, reading, start, counter);
            if (run > longest || !alignment.found) {
                alignment = {true, counter - offset, 0};
                longest = run;
            }
            if (run == recording.last - start + 1) ++alignment.matches;
        }
        alignment.matches = std::max<std::uint64_t>(alignment.matches, 1);
        if (matches.count > matches.counters.size()) alignment.matches = matches.count;
        return alignment;
    }
    return alignment;
}

// The residue of the counter that best fits the start of the span, by correlation, for a
// recording no counter fits exactly.
std::uint64_t NearestResidue(const Recording& recording, std::uint32_t bits) {
    const std::uint32_t shift = recording.containerBits - bits;
    const std::vector<double>& samples = recording.channels[recording.toneChannels.front()];
    const std::size_t length = std::min<std::size_t>(recording.last - recording.first + 1, 9600);
    std::vector<double> period(tone_codes::kPeriod);
    for (std::uint32_t j = 0; j < tone_codes::kPeriod; ++j) {
        period[j] = static_cast<double>(tone_codes::Code(j, bits));
    }
    std::uint64_t best = 0;
    double bestScore = 0;
    for (std::uint32_t r = 0; r < tone_codes::kPeriod; ++r) {
        double score = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const double value = samples[recording.first + i] / static_cast<double>(1u << shift);
            if (value == value) score += value * period[(r + i) % tone_codes::kPeriod];
        }
        if (r == 0 || score > bestScore) {
            best = r;
            bestScore = score;
        }
    }
    return best;
}

// Zero low bits common to every sample of the span at a width, up to bits - 1.
std::uint32_t CommonLowZeroBits(const Recording& recording, std::uint32_t bits) {
    const std::uint32_t shift = recording.containerBits - bits;
    std::uint64_t any = 0;
    for (const std::uint32_t c : recording.toneChannels) {
        for (std::size_t frame = recording.first; frame <= recording.last; ++frame) {
            std::int64_t code;
            if (!CodeAt(recording.channels[c][frame], shift, code)) return 0;
            any |= static_cast<std::uint64_t>(code);
        }
    }
    std::uint32_t zeros = 0;
    while (zeros + 1 < bits && (any & (std::uint64_t{1} << zeros)) == 0) ++zeros;
    return zeros;
}

// The plan at a counter found, with the span widened by the tone's zero frame just before it,
// which silence hides.
Plan CounterPlan(const Recording& recording, std::uint32_t bits, const Reading& reading,
                 const Alignment& alignment, bool realign, bool frameBefore) {
    Plan plan;
    plan.kind = Plan::Kind::kCounter;
    plan.bits = bits;
    plan.reading = reading;
    plan.realign = realign;
    plan.first = recording.first;
    plan.counter = alignment.counter;
    plan.matches = alignment.matches;
    plan.toneChannels = recording.toneChannels;
    if (frameBefore && plan.counter > 0 && tone_codes::Code(plan.counter - 1, bits) == 0) {
        plan.frameBefore = true;
        --plan.counter;
    }
    return plan;
}

// Frames of the head that differ under a plan (its silence before the head taken as zeros).
std::uint64_t HeadDiffering(const Recording& recording, const Plan& plan) {
    const std::uint64_t counter = plan.counter + (plan.frameBefore ? 1 : 0);
    return CompareFrames(recording, plan.bits, plan.reading, plan.first, recording.last, counter,
                         plan.realign)
        .differing;
}

}  // namespace

Plan PlanFromHead(Recording recording, bool frameBefore) {
    Plan plan;
    plan.toneChannels = recording.toneChannels;
    plan.first = recording.first;
    if (recording.last - recording.first + 1 < tone_codes::kPeriod) {
        plan.kind = Plan::Kind::kTooShort;
        return plan;
    }
    const std::vector<std::uint32_t> widths = CandidateWidths(recording);
    // Exactly, narrowest width first: a 16-bit tone in a 24-bit container is a 16-bit tone.
    bool havePlan = false;
    std::uint64_t fewest = 0;
    // The counter comes from the first channel that fits exactly: another may be harmed.
    std::vector<std::uint32_t>& channels = recording.toneChannels;
    const std::size_t references = std::min<std::size_t>(channels.size(), kReferenceChannels);
    for (std::size_t tried = 0; tried < references && !havePlan; ++tried) {
        for (const std::uint32_t bits : widths) {
            const Alignment alignment = Align(recording, bits, Reading{});
            if (!alignment.found) continue;
            const Plan exact = CounterPlan(recording, bits, Reading{}, alignment, true, frameBefore);
            const std::uint64_t differing = HeadDiffering(recording, exact);
            if (!havePlan || differing < fewest) {
                plan = exact;
                fewest = differing;
            }
            havePlan = true;
            if (differing == 0) break;
        }
        if (!havePlan) std::rotate(channels.begin(), channels.begin() + 1, channels.end());
    }
    // Through a known harm, when no stretch is exact.
    for (auto it = widths.rbegin(); it != widths.rend() && !havePlan; ++it) {
        const std::uint32_t bits = *it;
        std::vector<Reading> readings{{Reading::Kind::kNegated, 0}};
        const std::uint32_t lost = CommonLowZeroBits(recording, bits);
        if (lost > 0) readings.push_back({Reading::Kind::kTruncated, lost});
        if (recording.isFloat && bits == 32) {
            readings.push_back({Reading::Kind::kFloatRounded, 0});
        }
        for (const Reading& reading : readings) {
            const Alignment alignment = Align(recording, bits, reading);
            if (!alignment.found) continue;
            plan = CounterPlan(recording, bits, reading, alignment, false, frameBefore);
            havePlan = true;
            break;
        }
    }
    if (havePlan) return plan;
    // No counter fits: the differences from the nearest tone say what happened.
    plan.kind = Plan::Kind::kNoCounter;
    plan.bits = !widths.empty()         ? widths.back()
                : recording.isFloat     ? 24
                                        : recording.containerBits;
    plan.first = recording.first;
    plan.counter = NearestResidue(recording, plan.bits);
    plan.toneChannels = recording.toneChannels;
    return plan;
}
