/*
 * Checks a capture of the test tone for bit-perfect reproduction. Feed skips leading silence and
 * gathers a head of up to headLimit_ frames from the first sounding frame; MakePlan then builds a
 * Plan from it and usually a FrameComparison, and replays the head through Take. After the plan,
 * frames go through Take or TakeSounding, which hold back silent frames in zeroRun_ until a
 * sounding frame shows that they lie inside the tone. Glitch restarts the head before the plan and
 * forwards the loss to the comparison after it. Finish plans from a partial head if needed and
 * assembles a CheckResult whose cause VerdictLine turns into one line.
 */
#include "check.h"

#include <algorithm>

#include "tone_codes.h"

namespace {

constexpr std::size_t kHeadSamples = std::size_t{1} << 20;
constexpr std::size_t kLongestHead = 144000;  // 3 s

std::string ReadingCause(const Reading& reading, std::uint32_t bits) {
    switch (reading.kind) {
        case Reading::Kind::kNegated:
            return "polarity inverted";
        case Reading::Kind::kTruncated:
            return "low bits zero: truncated to " + std::to_string(bits - reading.lostBits) +
                   " bits (the low " + std::to_string(reading.lostBits) + " of " +
                   std::to_string(bits) + " are zero)";
        case Reading::Kind::kFloatRounded:
            return "a 32-bit tone does not fit exactly in 32-bit float: every frame is the tone "
                   "rounded to a float's 24 significant bits (record it as 32-bit integer PCM)";
        case Reading::Kind::kExact:
            break;
    }
    return {};
}

std::string ChannelCause(const Comparison& comparison, std::uint32_t reference, std::string cause) {
    if (comparison.firstUnexplainedChannel == reference) return cause;
    return "channel " + std::to_string(comparison.firstUnexplainedChannel + 1) + ": " + cause;
}

}  // namespace

// The head holds at most 2^20 samples over all channels and at most 144000 frames, never fewer
// than 1: 2 channels get 144000 frames, 16 channels get 65536.
std::size_t HeadFrames(std::uint32_t channels) {
    return std::max<std::size_t>(1, std::min(kLongestHead, kHeadSamples / std::max(channels, 1u)));
}

// A headFrames of 0 selects the default from HeadFrames.
BitPerfectCheck::BitPerfectCheck(const RecordingFormat& format, std::size_t headFrames)
    : format_(format),
      headLimit_(headFrames > 0 ? headFrames : HeadFrames(format.channels)),
      scale_(format.isFloat ? 2147483648.0 : 1.0),  // exact: a power of two
      sounding_(format.channels),
      silentChannels_(format.channels),
      silence_(format.channels) {}

BitPerfectCheck::~BitPerfectCheck() = default;

namespace {

// NaN compares unequal to 0.0, so a NaN sample counts as sounding.
bool Sounding(const double* frame, std::uint32_t channels) {
    bool sounding = false;
    for (std::uint32_t c = 0; c < channels; ++c) sounding |= frame[c] != 0.0;  // NaN sounds too
    return sounding;
}

}  // namespace

void BitPerfectCheck::Feed(const double* samples, std::size_t frames) {
    const std::uint32_t channels = format_.channels;
    // Float samples are scaled by 2^31 into scaled_, reused between calls, so everything after
    // this point sees them as integer codes.
    if (format_.isFloat) {
        scaled_.resize(frames * channels);
        for (std::size_t i = 0; i < scaled_.size(); ++i) scaled_[i] = samples[i] * scale_;
        samples = scaled_.data();
    }
    std::size_t f = 0;
    // Before the plan, frames are handled one at a time; leading silence only advances frames_.
    // The loop stops as soon as the plan is made, even mid-block.
    for (; f < frames && !planned_; ++f, ++frames_) {
        const double* frame = samples + f * channels;
        const bool sounding = Sounding(frame, channels);
        if (!any_) {
            if (!sounding) continue;
            any_ = true;
            first_ = frames_;
        }
        if (sounding) last_ = frames_;
        head_.insert(head_.end(), frame, frame + channels);
        // The plan is made the moment the head reaches headLimit_ frames.
        if (head_.size() / channels == headLimit_) MakePlan(false);
    }
    // The whole block went into the head, so there is nothing left for the comparison.
    if (f == frames) return;
    // After the plan the block goes to the comparison at once, up to its last sounding frame;
    // the silent frames after that wait for the next block to show what they are.
    std::size_t end = frames;
    while (end > f && !Sounding(samples + (end - 1) * channels, channels)) --end;
    // A block of 100 frames whose last 10 are silent sends 90 to TakeSounding and 10 to Take,
    // where they add to zeroRun_.
    if (end > f) {
        TakeSounding(samples + f * channels, end - f);
        frames_ += end - f;
        last_ = frames_ - 1;
    }
    for (; end < frames; ++end, ++frames_) Take(samples + end * channels, false);
}

void BitPerfectCheck::Glitch() {
    ++glitches_;
    if (planned_) {
        // The loss is placed at the capture frame just past the frames taken so far.
        if (comparison_) comparison_->Glitch(planFirst_ + taken_);
        return;
    }
    // The head must be one stretch of the tone: it starts again after the loss.
    if (observer_ != nullptr) observer_->Glitch(frames_, false, 0, 0);
    // Clearing any_ makes the next sounding frame the new first_.
    head_.clear();
    any_ = false;
}

CheckState BitPerfectCheck::State() const {
    CheckState state;
    // Before a comparison exists, the default state is returned.
    if (!comparison_) return state;
    state.compared = comparison_->Compared();
    state.toneKnown = plan_.kind == Plan::Kind::kCounter;
    state.toneFrame = comparison_->NextToneFrame();
    return state;
}

// `whole` is true when Finish plans from a head the stream cut short.
void BitPerfectCheck::MakePlan(bool whole) {
    planned_ = true;
    Recording head = MakeRecording(format_, head_);
    plan_ = PlanFromHead(head, first_ > 0);
    // A too-short plan made from a complete head is turned into a plan without a counter; at
    // Finish it stays too short, and Finish reports that.
    if (!whole && plan_.kind == Plan::Kind::kTooShort) {
        // A blip, then seconds of silence: whatever follows is compared with the nearest tone.
        plan_.kind = Plan::Kind::kNoCounter;
        // For float recordings, the 24 significant bits of a float.
        plan_.bits = format_.isFloat ? 24 : format_.containerBits;
        plan_.first = 0;
        plan_.counter = 0;
    }
    for (const std::uint32_t c : head.toneChannels) sounding_[c] = 1;
    silentChannels_ = format_.channels - static_cast<std::uint32_t>(head.toneChannels.size());
    // The comparison starts at the first sounding frame plus the plan's offset, one frame earlier
    // when the plan counts the frame before: first_ 1000, offset 0 and frameBefore give 999.
    planFirst_ = first_ + plan_.first - (plan_.frameBefore ? 1 : 0);
    if (plan_.kind != Plan::Kind::kTooShort) {
        comparison_ = std::make_unique<FrameComparison>(
            format_.channels, plan_.toneChannels, format_.containerBits, plan_.bits, plan_.reading,
            planFirst_, plan_.counter, plan_.realign);
        comparison_->SetObserver(observer_);
    }
    // The head is moved out and replayed through Take, so its frames are compared like any later
    // ones.
    const std::vector<double> held = std::move(head_);
    head_ = {};
    const std::uint32_t channels = format_.channels;
    // That earlier frame lies in the leading silence, so it is taken as an all-zero frame.
    if (planFirst_ < first_) Take(std::vector<double>(channels).data(), false);
    for (std::size_t i = 0; i < held.size(); i += channels) {
        bool sounding = false;
        for (std::uint32_t c = 0; c < channels; ++c) sounding |= held[i + c] != 0.0;
        Take(held.data() + i, sounding);
    }
}

// A frame from the plan's first on: silent frames wait until a sounding one shows that they
// lie inside the tone (then they are compared as the zeros they are), so that the trailing
// silence is never compared and a gap is never held.
void BitPerfectCheck::Take(const double* frame, bool sounding) {
    const std::uint64_t at = planFirst_ + taken_++;
    // The reference channel's samples are paired with the previous one for the crossings, from the
    // frame after first_ on.
    if (MeasuresFrequency()) {
        const double sample = frame[plan_.toneChannels.front()];
        if (at > first_) crossings_.Add(previous_, sample, static_cast<std::size_t>(at - 1));
        previous_ = sample;
    }
    if (!comparison_) return;
    // A silent frame is only counted; the run is pushed as zeros when a sounding frame follows, so
    // a run at the end is never pushed.
    if (!sounding) {
        ++zeroRun_;
        return;
    }
    for (; zeroRun_ > 0; --zeroRun_, ++pushed_) comparison_->Push(silence_.data());
    // A channel silent in the head joins the comparison at its first non-zero sample; the scan
    // stops once every channel sounds.
    for (std::uint32_t c = 0; silentChannels_ > 0 && c < format_.channels; ++c) {
        if (!sounding_[c] && frame[c] != 0.0) {
            sounding_[c] = 1;
            --silentChannels_;
            comparison_->AddChannel(c);
        }
    }
    comparison_->Push(frame);
    ++pushed_;
}

void BitPerfectCheck::TakeSounding(const double* frames, std::size_t count) {
    const std::uint32_t channels = format_.channels;
    // Silent frames among them lie inside the tone, and are compared as the zeros they are.
    if (MeasuresFrequency()) {
        const std::uint32_t reference = plan_.toneChannels.front();
        std::uint64_t at = planFirst_ + taken_;
        // In locals: the crossings are few, and a store to a member would reload the others.
        double previous = previous_;
        ZeroCrossings crossings = crossings_;
        for (std::size_t i = 0; i < count; ++i, ++at) {
            const double sample = frames[i * channels + reference];
            if (at > first_) crossings.Add(previous, sample, static_cast<std::size_t>(at - 1));
            previous = sample;
        }
        previous_ = previous;
        crossings_ = crossings;
    }
    taken_ += count;
    if (!comparison_) return;
    // Zeros held back from the previous block lie inside the tone now that this block sounds.
    for (; zeroRun_ > 0; --zeroRun_, ++pushed_) comparison_->Push(silence_.data());
    // A channel that starts to sound is compared from its first sounding frame on.
    std::size_t from = 0;
    // The block is split where a silent channel first sounds: with channel 1 first non-zero at
    // frame 40 of 100, frames 0 to 39 are pushed, the channel is added, then 40 to 99 follow.
    for (std::size_t i = 0; silentChannels_ > 0 && i < count; ++i) {
        const double* frame = frames + i * channels;
        for (std::uint32_t c = 0; c < channels; ++c) {
            if (sounding_[c] || frame[c] == 0.0) continue;
            comparison_->Push(frames + from * channels, i - from);
            from = i;
            sounding_[c] = 1;
            --silentChannels_;
            comparison_->AddChannel(c);
        }
    }
    comparison_->Push(frames + from * channels, count - from);
    // pushed_ counts every frame handed to the comparison, flushed zeros included.
    pushed_ += count;
}

CheckResult BitPerfectCheck::Finish() {
    CheckResult result;
    result.container = format_.container;
    result.glitches = glitches_;
    // No sounding frame was ever seen, so there is no head, plan or comparison.
    if (!any_) {
        result.frames = frames_;
        result.cause = "no tone: every channel is digital silence";
        for (std::uint32_t c = 0; c < format_.channels; ++c) result.silentChannels.push_back(c);
        return result;
    }
    if (!planned_) MakePlan(true);
    for (std::uint32_t c = 0; c < format_.channels; ++c) {
        if (sounding_[c]) {
            ++result.toneChannels;
        } else {
            result.silentChannels.push_back(c);
        }
    }
    // The span runs from the first to the last sounding frame: first_ 10 and last_ 60 span 51
    // frames, under one period.
    if (plan_.kind == Plan::Kind::kTooShort || last_ - first_ + 1 < tone_codes::kPeriod) {
        result.frames = last_ - first_ + 1;
        result.cause = "too short: the tone spans " + std::to_string(result.frames) +
                       " frames, and a check needs one cycle (96)";
        return result;
    }
    const std::uint32_t bits = plan_.bits;
    // The tone's zero frame just after the span, which silence hides.
    if (plan_.kind == Plan::Kind::kCounter && zeroRun_ > 0 &&
        tone_codes::Code(plan_.counter + pushed_, bits) == 0) {
        comparison_->Push(silence_.data());
        ++pushed_;
    }
    const Comparison comparison = comparison_->Finish();
    result.bits = bits;
    result.captureFirst = planFirst_;
    result.frames = pushed_;
    result.differing = comparison.differing;
    result.firstDifference = comparison.firstDifference;
    const std::uint32_t reference = plan_.toneChannels.front();
    // Without a counter, the offset, resampling and difference diagnoses are tried in that order,
    // and the first non-empty one is used.
    if (plan_.kind == Plan::Kind::kNoCounter) {
        std::string cause = DiagnoseOffset(comparison, result.frames);
        if (cause.empty()) cause = DiagnoseResampling(format_.sampleRate, crossings_);
        if (cause.empty()) cause = DiagnoseDifferences(comparison, bits, result.frames);
        result.cause = ChannelCause(comparison, reference, cause);
        return result;
    }
    result.counterKnown = true;
    result.toneFirst = plan_.counter;
    result.counterMatches = plan_.matches;
    // Bit-perfect needs no differing frame and no lost frames.
    result.bitPerfect = comparison.differing == 0 && glitches_ == 0;
    if (comparison.differing == 0) return result;
    // When every difference is explained, slips are described if any, else the way the whole
    // recording was read.
    if (comparison.unexplained == 0) {
        result.cause = comparison.slips.empty() ? ReadingCause(plan_.reading, bits)
                                                : DescribeSlips(comparison);
        return result;
    }
    result.cause =
        ChannelCause(comparison, reference, DiagnoseDifferences(comparison, bits, result.frames));
    if (!comparison.slips.empty()) result.cause = DescribeSlips(comparison) + "; " + result.cause;
    return result;
}

std::string VerdictLine(const CheckResult& result) {
    // Every frame captured was exact, but the capture lost some: nothing to blame, nothing proven.
    const bool unproven = !result.bitPerfect && result.counterKnown && result.differing == 0;
    std::string line = result.bitPerfect ? "bit-perfect: yes, "
                       : unproven        ? "bit-perfect: unproven, "
                                         : "bit-perfect: no, ";
    std::string silent;
    if (!result.silentChannels.empty()) {
        silent = result.silentChannels.size() == 1 ? "; channel " : "; channels ";
        for (std::size_t i = 0; i < result.silentChannels.size(); ++i) {
            silent += (i == 0 ? "" : ", ") + std::to_string(result.silentChannels[i] + 1);
        }
        silent += " silent";
    }
    // A bits value of 0 means no comparison ran (no tone, or too short), so only the cause and
    // frame count are given.
    if (result.bits == 0) {
        return line + result.cause + " (" + std::to_string(result.frames) + " frames of " +
               result.container + ")";
    }
    line += std::to_string(result.bits) + "-bit tone in " + result.container + ", " +
            std::to_string(result.toneChannels) +
            (result.toneChannels == 1 ? " channel, " : " channels, ") +
            std::to_string(result.frames) + " frames from capture frame " +
            std::to_string(result.captureFirst);
    if (result.counterKnown) {
        line += " = tone frame " + std::to_string(result.toneFirst);
        if (result.counterMatches > 1) {
            line += " (one of " + std::to_string(result.counterMatches) +
                    " counters up to 2^32 that fit: too few frames to tell)";
        }
    } else {
        line += " (tone frame unknown: no stretch is exact)";
    }
    if (!result.bitPerfect && !unproven) {
        line += ": " + std::to_string(result.differing) + " differ, the first at capture frame " +
                std::to_string(result.firstDifference);
        if (result.counterKnown) {
            // Maps the first difference to a tone frame: capture first 999, tone first 5000 and
            // first difference 1099 give tone frame 5100.
            line +=
                " = tone frame " +
                std::to_string(result.toneFirst + (result.firstDifference - result.captureFirst));
        }
        line += "; " + result.cause;
    }
    // Lost frames are reported even for a yes or an unproven verdict.
    if (result.glitches > 0) {
        line += "; the capture lost frames " +
                (result.glitches == 1 ? std::string("once")
                                      : std::to_string(result.glitches) + " times") +
                " (capture glitches), and those went unchecked";
    }
    return line + silent;
}
