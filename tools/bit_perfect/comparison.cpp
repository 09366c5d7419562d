#include "comparison.h"

#include <algorithm>

#include "counter_search.h"

namespace {

constexpr std::uint64_t kRealignFrames = 2400;  // the stretch searched after a difference
constexpr std::int64_t kLargestSlip = 48000;    // frames either way: one second
constexpr int kRealignAttempts = 8;
// Frames held: the stretch searched ahead, and behind it up to a second where a slip may lie
// (where the codes of both alignments agree).
constexpr std::uint64_t kHeldFrames = 1 << 16;
// Frames pushed at once before the comparison catches up; the ring holds them beyond the frames
// held.
constexpr std::uint64_t kPushedAtOnce = 1 << 10;
constexpr std::size_t kKeptSlips = 16;
// Differing frames are told as one run while fewer than a cycle of exact frames part them (a
// harm of every code leaves the tone's zero frames exact), and a second of them at most.
constexpr std::uint64_t kRunGap = tone_codes::kPeriod;
constexpr std::uint64_t kLongestRun = 48000;
// After a glitch the tone is searched for nearby, then among the counters up to 2^32 as at its
// start: over a stretch as long, and followed over a second at most.
constexpr std::uint64_t kLargestGlitchCounter = std::uint64_t{1} << 32;
constexpr std::uint64_t kGlitchSearchFrames = 4800;
constexpr std::uint64_t kGlitchFrames = 48000;
static_assert(kGlitchFrames + kPushedAtOnce <= kHeldFrames, "the ring holds a glitch's second");

std::uint32_t LowZeroBits(std::int64_t code) {
    std::uint32_t bits = 0;
    while (bits < 63 && (code & (std::int64_t{1} << bits)) == 0) ++bits;
    return bits;
}

}  // namespace

void DifferenceStats::Add(double recorded, std::int64_t tone, std::uint32_t bits) {
    ++samples;
    std::int64_t code;
    if (!CodeAt(recorded, 0, code)) {
        ++unreadable;
        return;
    }
    const auto t = static_cast<double>(tone);
    const auto y = static_cast<double>(code);
    sumRecordedTone += y * t;
    sumToneTone += t * t;
    sumRecordedRecorded += y * y;
    const double difference = y - t;
    sumDifference2 += difference * difference;
    largestDifference = std::max(largestDifference, difference < 0 ? -difference : difference);
    const bool firstReadable = samples - unreadable == 1;
    smallestDifference = firstReadable ? difference : std::min(smallestDifference, difference);
    greatestDifference = firstReadable ? difference : std::max(greatestDifference, difference);
    if (code == -tone) ++negated;
    if (code == 0) ++silent;
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    const std::uint64_t flipped =
        (static_cast<std::uint64_t>(code) ^ static_cast<std::uint64_t>(tone)) & mask;
    if (flipped != 0 && (flipped & (flipped - 1)) == 0) ++oneBitFlips;
    if (code != 0) lowZeroBits = std::min(lowZeroBits, LowZeroBits(code));
}

FrameComparison::FrameComparison(std::uint32_t channels, std::vector<std::uint32_t> toneChannels,
                                 std::uint32_t containerBits, std::uint32_t bits,
                                 const Reading& reading, std::uint64_t first, std::uint64_t counter,
                                 bool realign)
    : channels_(channels),
      toneChannels_(std::move(toneChannels)),
      bits_(bits),
      shift_(containerBits - bits),
      unit_(static_cast<double>(std::int64_t{1} << (containerBits - bits))),
      reading_(reading),
      first_(first),
      counter_(counter),
      codes_(bits),
      ring_(static_cast<std::size_t>(kHeldFrames + kPushedAtOnce) * channels),
      ringFrames_(kHeldFrames + kPushedAtOnce),
      pushed_(first),
      compared_(first),
      attempts_(realign ? kRealignAttempts : 0),
      nextAttempt_(first),
      realign_(realign),
      lastGlitch_(first) {
    for (std::uint32_t residue = 0; residue < tone_codes::kPeriod; ++residue) {
        steadyValue_.push_back(Value(codes_.PeriodCode(residue)));
        steadyBelow_.push_back(codes_.SteadyBelow(residue));
    }
}

std::uint64_t FrameComparison::Horizon(std::uint64_t frame) const {
    return std::min(pushed_, frame + kRealignFrames + 1);
}

bool FrameComparison::FrameMatches(std::uint64_t frame, const Reading& reading,
                                   std::int64_t code) const {
    if (reading.kind == Reading::Kind::kExact) {
        // Exact in a double, and unequal to NaN.
        const double expected = static_cast<double>(code) * unit_;
        for (const std::uint32_t c : toneChannels_) {
            if (Sample(frame, c) != expected) return false;
        }
        return true;
    }
    for (const std::uint32_t c : toneChannels_) {
        if (!Matches(Sample(frame, c), shift_, reading, code)) return false;
    }
    return true;
}

// The counter nearest `expected` other than it where the stretch from `frame` matches, if any.
bool FrameComparison::FindSlip(std::uint64_t frame, std::uint64_t expected,
                               std::uint64_t& found) const {
    const auto length = static_cast<std::size_t>(std::min(kRealignFrames, Horizon(frame) - frame));
    std::vector<CodeRange> window(length);
    const std::uint32_t reference = toneChannels_.front();
    for (std::size_t i = 0; i < length; ++i) {
        window[i] = AllowedCodes(Sample(frame + i, reference), shift_, reading_);
    }
    const std::uint64_t from = expected > kLargestSlip ? expected - kLargestSlip : 0;
    const CounterMatches matches = FindCounters(window, bits_, from, expected + kLargestSlip, 64);
    bool any = false;
    for (const std::uint64_t counter : matches.counters) {
        if (counter == expected) continue;
        const std::uint64_t distance = counter > expected ? counter - expected : expected - counter;
        const std::uint64_t best = found > expected ? found - expected : expected - found;
        if (!any || distance < best) found = counter;
        any = true;
    }
    return any;
}

void FrameComparison::Push(const double* frames, std::size_t count) {
    while (count > 0) {
        const auto slot = static_cast<std::size_t>(pushed_ % ringFrames_);
        const std::size_t step = static_cast<std::size_t>(
            std::min<std::uint64_t>({count, kPushedAtOnce, ringFrames_ - slot}));
        std::copy(frames, frames + step * channels_, &ring_[slot * channels_]);
        frames += step * channels_;
        count -= step;
        pushed_ += step;
        if (pushed_ - compared_ > kRealignFrames) {
            CompareUpTo(pushed_ - kRealignFrames);
        } else {
            CompareMatching();
        }
    }
}

void FrameComparison::CompareUpTo(std::uint64_t end, bool finishing) {
    // A frame that matches needs nothing after it, so it is compared as soon as it is pushed;
    // one that does not waits for the stretch searched after it, up to `end`.
    for (;;) {
        CompareMatching();
        if (compared_ >= end) return;
        if (!glitches_.empty() && glitches_.front() == compared_) {
            ReportRun();
            if (!Realign(compared_, finishing)) return;  // until more frames follow it
            glitches_.pop_front();
            continue;
        }
        Compare(compared_++);
    }
}

void FrameComparison::CompareMatching() {
    if (reading_.kind != Reading::Kind::kExact || compared_ == pushed_) return;
    // Locals throughout: a store to a member would make the compiler load the others again.
    const std::uint64_t offset = counter_ - first_;             // strict counter = frame + offset
    const auto slipped = static_cast<std::uint64_t>(slipped_);  // modulo 2^64, as in Compare
    const std::uint32_t* const tone = toneChannels_.data();
    const std::size_t tones = toneChannels_.size();
    const double* const ring = ring_.data();
    const std::uint64_t ringFrames = ringFrames_;
    const std::uint32_t channels = channels_;
    const double* const steadyValue = steadyValue_.data();
    const std::uint64_t* const steadyBelow = steadyBelow_.data();
    const std::uint64_t pushed = MatchingEnd();
    const auto expected = [&](std::uint64_t counter, std::uint32_t residue) {
        return counter < steadyBelow[residue] ? steadyValue[residue]
                                              : Value(codes_.At(counter, residue));
    };
    const auto holds = [&](const double* samples, double value) {
        bool all = true;
        for (std::size_t i = 0; i < tones; ++i) all &= samples[tone[i]] == value;
        return all;
    };
    std::uint64_t frame = compared_;
    auto slot = static_cast<std::size_t>(frame % ringFrames);
    auto strictResidue = static_cast<std::uint32_t>((frame + offset) % tone_codes::kPeriod);
    if (slipped == 0) {
        for (; frame < pushed &&
               holds(ring + slot * channels, expected(frame + offset, strictResidue));
             ++frame) {
            if (++slot == ringFrames) slot = 0;
            if (++strictResidue == tone_codes::kPeriod) strictResidue = 0;
        }
    } else {
        // Realigned after a slip: the frames match the tone at the shifted counter, and differ
        // from the strict one (but where the two codes agree).
        std::uint64_t differing = result_.differing;
        std::uint64_t firstDifference = result_.firstDifference;
        auto alignedResidue =
            static_cast<std::uint32_t>((frame + offset + slipped) % tone_codes::kPeriod);
        for (; frame < pushed; ++frame) {
            const double* samples = ring + slot * channels;
            if (!holds(samples, expected(frame + offset + slipped, alignedResidue))) break;
            if (!holds(samples, expected(frame + offset, strictResidue)) && differing++ == 0) {
                firstDifference = frame;
            }
            if (++slot == ringFrames) slot = 0;
            if (++strictResidue == tone_codes::kPeriod) strictResidue = 0;
            if (++alignedResidue == tone_codes::kPeriod) alignedResidue = 0;
        }
        result_.differing = differing;
        result_.firstDifference = firstDifference;
    }
    if (frame > compared_) {
        previousDiffered_ = false;
        EndRunAfter(frame - 1);
    }
    compared_ = frame;
}

Comparison FrameComparison::Finish() {
    CompareUpTo(pushed_, true);
    ReportRun();
    // Glitches after the last frame: nothing followed them to align with.
    for (; !glitches_.empty(); glitches_.pop_front()) {
        if (observer_ != nullptr) observer_->Glitch(glitches_.front(), false, 0, 0);
    }
    return result_;
}

void FrameComparison::ReportRun() {
    if (runOpen_ && observer_ != nullptr) {
        observer_->Changed(runFirst_, runLast_, runChanged_, runTone_);
    }
    runOpen_ = false;
}

void FrameComparison::EndRunAfter(std::uint64_t frame) {
    if (runOpen_ && frame - runLast_ >= kRunGap) ReportRun();
}

bool FrameComparison::Realign(std::uint64_t frame, bool finishing) {
    const std::uint64_t expected = NextToneFrame();
    const std::uint64_t available = pushed_ - frame;
    const std::uint32_t reference = toneChannels_.front();
    const auto window = [&](std::uint64_t frames) {
        std::vector<CodeRange> codes(static_cast<std::size_t>(std::min(frames, available)));
        for (std::size_t i = 0; i < codes.size(); ++i) {
            codes[i] = AllowedCodes(Sample(frame + i, reference), shift_, reading_);
        }
        return codes;
    };
    bool found = false;
    std::uint64_t counter = 0;
    // Nearby first, the expected counter included (the capture may have lost no tone frame).
    if (!nearbyTried_ && available > 0) {
        nearbyTried_ = true;
        const std::uint64_t from = expected > kLargestSlip ? expected - kLargestSlip : 0;
        const CounterMatches matches =
            FindCounters(window(kRealignFrames), bits_, from, expected + kLargestSlip, 64);
        for (const std::uint64_t candidate : matches.counters) {
            const std::uint64_t distance =
                candidate > expected ? candidate - expected : expected - candidate;
            const std::uint64_t best = counter > expected ? counter - expected : expected - counter;
            if (!found || distance < best) counter = candidate;
            found = true;
        }
    }
    if (!found) {
        // Then among every counter the tone reaches, as at its start: the rounding edges of
        // counters far apart can agree over a stretch, so the search waits for a second of
        // frames, and the counter that matches longest over it wins.
        if (available < kGlitchFrames && !finishing) return false;
        const CounterMatches matches =
            FindCounters(window(kGlitchSearchFrames), bits_, 0, kLargestGlitchCounter, 256);
        const std::uint64_t followed = std::min(available, kGlitchFrames);
        std::uint64_t longest = 0;
        for (const std::uint64_t candidate : matches.counters) {
            std::uint64_t run = 0;
            while (run < followed &&
                   FrameMatches(frame + run, reading_, codes_.At(candidate + run))) {
                ++run;
            }
            if (!found || run > longest) {
                counter = candidate;
                longest = run;
            }
            found = true;
        }
    }
    nearbyTried_ = false;
    lastGlitch_ = frame;
    if (found) {
        // The strict alignment itself moves: the frames lost are not the recording's to differ.
        counter_ = counter - (frame - first_);
        slipped_ = 0;
        attempts_ = realign_ ? kRealignAttempts : 0;
        nextAttempt_ = frame;
    }
    if (observer_ != nullptr) {
        observer_->Glitch(frame, found, counter,
                          static_cast<std::int64_t>(counter) - static_cast<std::int64_t>(expected));
    }
    return true;
}

void FrameComparison::Compare(std::uint64_t frame) {
    const Reading exact;
    const std::uint64_t strict = counter_ + (frame - first_);
    const std::int64_t strictCode = codes_.At(strict);
    if (!FrameMatches(frame, exact, strictCode)) {
        if (result_.differing++ == 0) result_.firstDifference = frame;
    }
    auto aligned = static_cast<std::uint64_t>(static_cast<std::int64_t>(strict) + slipped_);
    const std::int64_t code =
        slipped_ == 0 && reading_.kind == Reading::Kind::kExact ? strictCode : codes_.At(aligned);
    if (FrameMatches(frame, reading_, code)) {
        previousDiffered_ = false;
        EndRunAfter(frame);
        return;
    }
    std::uint64_t found = 0;
    if (attempts_ > 0 && frame >= nextAttempt_ && FindSlip(frame, aligned, found)) {
        const std::int64_t step =
            static_cast<std::int64_t>(found) - static_cast<std::int64_t>(aligned);
        slipped_ += step;
        // The slip may lie a little earlier: where the codes of both alignments agree, back to
        // the last slip and within the frames held.
        std::uint64_t from = frame;
        std::uint64_t floor = result_.slips.empty() ? first_ : result_.slips.back().captureFrame;
        floor = std::max(floor, lastGlitch_);
        const std::uint64_t horizon = Horizon(frame);
        if (horizon > kHeldFrames) floor = std::max(floor, horizon - kHeldFrames);
        while (from > floor + 1 && found > frame - from &&
               FrameMatches(from - 1, reading_, codes_.At(found - (frame - from) - 1))) {
            --from;
        }
        if (result_.slips.size() < kKeptSlips) {
            result_.slips.push_back({from, frame, step});
        } else {
            result_.slips.back() = {from, frame, step};  // the last one bounds the next walk
        }
        ++result_.slipCount;
        previousDiffered_ = false;
        ReportRun();
        if (observer_ != nullptr) {
            observer_->Slipped({from, frame, step}, aligned - (frame - from));
        }
        return;  // the frame matches at the counter found
    }
    if (attempts_ > 0 && frame >= nextAttempt_) {
        --attempts_;
        nextAttempt_ = frame + kRealignFrames;
    }
    if (result_.unexplained++ == 0) {
        result_.firstUnexplained = frame;
        for (const std::uint32_t c : toneChannels_) {
            if (!Matches(Sample(frame, c), shift_, reading_, code)) {
                result_.firstUnexplainedChannel = c;
                break;
            }
        }
    }
    if (previousDiffered_) ++result_.unexplainedAdjacent;
    previousDiffered_ = true;
    // A long run is told a second at a time, so that a listener hears of it while it lasts.
    if (runOpen_ && frame - runFirst_ >= kLongestRun) ReportRun();
    if (!runOpen_) {
        runOpen_ = true;
        runFirst_ = frame;
        runTone_ = aligned;
        runChanged_ = 0;
    }
    runLast_ = frame;
    ++runChanged_;
    const double sample = Sample(frame, result_.firstUnexplainedChannel);
    if (!Matches(sample, shift_, reading_, code)) result_.stats.Add(sample / unit_, code, bits_);
}

Comparison CompareFrames(const Recording& recording, std::uint32_t bits, const Reading& reading,
                         std::size_t first, std::size_t last, std::uint64_t counter, bool realign) {
    const auto channels = static_cast<std::uint32_t>(recording.channels.size());
    FrameComparison comparison(channels, recording.toneChannels, recording.containerBits, bits,
                               reading, first, counter, realign);
    std::vector<double> frame(channels);
    for (std::size_t f = first; f <= last; ++f) {
        for (std::uint32_t c = 0; c < channels; ++c) frame[c] = recording.channels[c][f];
        comparison.Push(frame.data());
    }
    return comparison.Finish();
}
