#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "reading.h"
#include "recording.h"
#include "tone_codes.h"

// What the differing samples of a comparison have in common, gathered as the frames go by.
struct DifferenceStats {
    std::uint64_t samples = 0;     // differing samples
    std::uint64_t unreadable = 0;  // of them, not an integer code at the width (or not finite)
    double sumRecordedTone = 0, sumToneTone = 0, sumRecordedRecorded = 0, sumDifference2 = 0;
    double largestDifference = 0;    // in codes
    double smallestDifference = 0;   // signed, in codes: recorded - tone
    double greatestDifference = 0;   // signed
    std::uint64_t negated = 0;       // recorded == -tone
    std::uint64_t silent = 0;        // recorded == 0
    std::uint64_t oneBitFlips = 0;   // recorded differs from the tone in one bit
    std::uint32_t lowZeroBits = 64;  // zero low bits common to every nonzero recorded code

    void Add(double recorded, std::int64_t tone, std::uint32_t bits);
};

// A place where the recording skips tone frames (shift > 0) or plays some again (shift < 0).
// Where the codes of both alignments agree, it lies anywhere from `captureFrame` to `lastFrame`.
struct Slip {
    std::uint64_t captureFrame;  // the earliest frame from which the new alignment holds
    std::uint64_t lastFrame;     // the first frame the old alignment does not fit
    std::int64_t shift;
};

struct Comparison {
    std::uint64_t differing = 0;  // frames unlike the tone's frames N, N + 1, ... exactly
    std::uint64_t firstDifference = 0;
    std::vector<Slip> slips;  // the first kKeptSlips; `slipCount` counts them all
    std::uint64_t slipCount = 0;
    // Against the tone realigned after each slip, read as `reading` says:
    std::uint64_t unexplained = 0;          // frames still differing
    std::uint64_t unexplainedAdjacent = 0;  // of them, right after another
    std::uint64_t firstUnexplained = 0;
    std::uint32_t firstUnexplainedChannel = 0;
    DifferenceStats stats;  // of the still differing samples of that channel
};

// Told of each error as the comparison finds it, in the order of the frames. Frames are those of
// the recording (capture frames); a tone frame is the tone's counter the frame was aligned with.
class ComparisonObserver {
  public:
    virtual ~ComparisonObserver() = default;
    // Tone frames skipped (shift > 0) or played again (shift < 0); the new alignment holds from
    // `slip.captureFrame` on, where the old one would have been at `toneFrame`.
    virtual void Slipped(const Slip& slip, std::uint64_t toneFrame) = 0;
    // `changed` frames from `first` to `last` (aligned with tone frames toneFirst ..) differ
    // from the tone: a run of them, parted by less than a cycle of exact frames.
    virtual void Changed(std::uint64_t first, std::uint64_t last, std::uint64_t changed,
                         std::uint64_t toneFirst) = 0;
    // The recording lost frames before `frame` (a glitch of the capture). When `found`, the
    // tone resumes there at `toneFrame`, `lost` tone frames after the frame expected; else no
    // counter fits the frames after it.
    virtual void Glitch(std::uint64_t frame, bool found, std::uint64_t toneFrame,
                        std::int64_t lost) = 0;
};

// Compares frames of every tone channel, at `bits` bits, with the tone from `counter` on, as
// they are pushed, one at a time from frame `first` on. When `realign`, a stretch that differs
// is searched for a nearby counter where it matches again (frames dropped or repeated), and the
// comparison goes on from there. It holds the last few thousand frames only: a frame is
// compared once the stretch searched after it has been pushed, or at Finish.
class FrameComparison {
  public:
    FrameComparison(std::uint32_t channels, std::vector<std::uint32_t> toneChannels,
                    std::uint32_t containerBits, std::uint32_t bits, const Reading& reading,
                    std::uint64_t first, std::uint64_t counter, bool realign);

    // The next `count` frames, interleaved: `channels` samples each on the scale of the
    // container. The verdict is the same however the frames are split into calls.
    void Push(const double* frames, std::size_t count = 1);
    // A channel that carries something only from the next frame on: compared from there.
    void AddChannel(std::uint32_t channel) { toneChannels_.push_back(channel); }
    // The recording lost frames before frame `frame` (not yet compared): the tone is searched
    // for afresh there, nearby first, and the comparison goes on from the counter found. The
    // frames lost are neither compared nor counted as differing.
    void Glitch(std::uint64_t frame) { glitches_.push_back(frame); }
    // Told of each error when it is found; null: no one. It must outlive the comparison.
    void SetObserver(ComparisonObserver* observer) { observer_ = observer; }
    // Frames compared so far, and the tone frame the next one is aligned with.
    std::uint64_t Compared() const { return compared_ - first_; }
    std::uint64_t NextToneFrame() const {
        return counter_ + (compared_ - first_) + static_cast<std::uint64_t>(slipped_);
    }
    // Compares the frames still held; the last frame pushed is the span's last.
    Comparison Finish();

  private:
    double Sample(std::uint64_t frame, std::uint32_t channel) const {
        return ring_[static_cast<std::size_t>(frame % ringFrames_) * channels_ + channel];
    }
    // The frames pushed when `frame` is compared, had they come one at a time: the searches
    // after a difference look no further, so that the verdict does not depend on the calls.
    std::uint64_t Horizon(std::uint64_t frame) const;
    bool FrameMatches(std::uint64_t frame, const Reading& reading, std::int64_t code) const;
    bool FindSlip(std::uint64_t frame, std::uint64_t expected, std::uint64_t& found) const;
    // Compares frames up to `end`; `finishing`: no more frames follow.
    void CompareUpTo(std::uint64_t end, bool finishing = false);
    // Compares frames from compared_ on, as far as pushed, while each matches its aligned code
    // exactly; stops at the first that needs Compare.
    void CompareMatching();
    // A code of the width on the container's scale (every code fits in 32 bits).
    double Value(std::int64_t code) const {
        return static_cast<double>(static_cast<std::int32_t>(code)) * unit_;
    }
    void Compare(std::uint64_t frame);
    // The first frame CompareMatching may not pass: the next glitch, or the frames pushed.
    std::uint64_t MatchingEnd() const {
        return glitches_.empty() ? pushed_ : std::min(pushed_, glitches_.front());
    }
    // Finds the tone again after the glitch at `frame`, from the frames pushed after it. False
    // while it needs more of them (unless `finishing`).
    bool Realign(std::uint64_t frame, bool finishing);
    // Tells the observer of the open run of differing frames, if any, and closes it.
    void ReportRun();
    // Frames up to `frame` matched: the open run ends when they are a cycle past it.
    void EndRunAfter(std::uint64_t frame);

    std::uint32_t channels_;
    std::vector<std::uint32_t> toneChannels_;
    std::uint32_t bits_;
    std::uint32_t shift_;
    double unit_;  // 2^shift
    Reading reading_;
    std::uint64_t first_;
    std::uint64_t counter_;
    tone_codes::FastCodes codes_;
    // Per residue: its steady code on the container's scale, and the counter it holds below.
    std::vector<double> steadyValue_;
    std::vector<std::uint64_t> steadyBelow_;
    std::vector<double> ring_;
    std::uint64_t ringFrames_;
    std::uint64_t pushed_;      // frames first_ .. pushed_ - 1 have been pushed
    std::uint64_t compared_;    // and those before compared_ compared
    std::int64_t slipped_ = 0;  // tone frames skipped so far, less those repeated
    int attempts_;
    std::uint64_t nextAttempt_;
    bool previousDiffered_ = false;
    bool realign_;
    std::deque<std::uint64_t> glitches_;  // frames after a loss, ascending, not yet compared
    std::uint64_t lastGlitch_;            // no slip lies before it
    bool nearbyTried_ = false;            // for the next glitch: only a wider search is left
    ComparisonObserver* observer_ = nullptr;
    // The run of differing frames not yet told: its first and last frame, its differing frames,
    // and the tone frame at its first.
    bool runOpen_ = false;
    std::uint64_t runFirst_ = 0, runLast_ = 0, runChanged_ = 0, runTone_ = 0;
    Comparison result_;
};

// The comparison above over frames first .. last of a recording in memory.
Comparison CompareFrames(const Recording& recording, std::uint32_t bits, const Reading& reading,
                         std::size_t first, std::size_t last, std::uint64_t counter, bool realign);
