#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comparison.h"
#include "diagnosis.h"
#include "head_plan.h"
#include "recording.h"

// The check's finding on a recording of the tone.
struct CheckResult {
    bool bitPerfect = false;
    std::uint32_t bits = 0;  // the tone's width; 0 when no channel carries anything
    std::string container;
    std::uint32_t toneChannels = 0;
    std::vector<std::uint32_t> silentChannels;  // 0-based
    std::uint64_t captureFirst = 0;             // the first compared frame
    std::uint64_t frames = 0;                   // compared
    bool counterKnown = false;
    std::uint64_t toneFirst = 0;        // the tone's counter at captureFirst
    std::uint64_t counterMatches = 0;   // counters up to 2^32 that fit (more than 1: too short)
    std::uint64_t differing = 0;        // frames unlike the tone's frames N, N + 1, ...
    std::uint64_t firstDifference = 0;  // capture frame
    std::string cause;
    // Times the capture lost frames (a glitch of the recorder, not of what it recorded): the
    // frames lost went unchecked, so the recording cannot prove the tone bit-perfect.
    std::uint64_t glitches = 0;
};

// Where a check stands while the frames go by.
struct CheckState {
    std::uint64_t compared = 0;   // frames compared with the tone
    bool toneKnown = false;       // the tone's counter has been found
    std::uint64_t toneFrame = 0;  // the tone frame the next compared frame is aligned with
};

// The frames of the head, from the first sounding frame on, that decide the plan: 3 s of a
// stereo recording, fewer with more channels (at most 2^20 samples).
std::size_t HeadFrames(std::uint32_t channels);

// Decides whether a recording holds the tone exactly, as its frames go by: finds the tone's
// channels, its span between leading and trailing silence, its width and its counter (from the
// head), compares every frame, and names the most likely cause of any difference. Any tone
// channel may serve to find the counter; the others are compared with it. Its memory stays
// bounded whatever the length: the head, and the few thousand frames a comparison holds.
class BitPerfectCheck {
  public:
    explicit BitPerfectCheck(const RecordingFormat& format, std::size_t headFrames = 0);
    ~BitPerfectCheck();
    BitPerfectCheck(const BitPerfectCheck&) = delete;
    BitPerfectCheck& operator=(const BitPerfectCheck&) = delete;

    // The next frames, interleaved, as the reader gives them (a float as its value).
    void Feed(const double* samples, std::size_t frames);
    // The recording lost frames before the next one fed (a glitch of the capture): the tone is
    // found again after it, and the frames lost count neither as missing nor as differing.
    // Before the tone's counter is found, its search starts afresh from the next frame.
    void Glitch();
    // Told of each difference as it is found, and of each glitch; it must outlive the check.
    void SetObserver(ComparisonObserver* observer) { observer_ = observer; }
    CheckState State() const;
    CheckResult Finish();

  private:
    // `whole`: the head is the whole recording.
    void MakePlan(bool whole);
    void Take(const double* frame, bool sounding);
    // Whether the zero crossings are counted: they measure the tone's frequency, which only a
    // recording that no counter fits needs.
    bool MeasuresFrequency() const {
        return plan_.kind == Plan::Kind::kNoCounter && !plan_.toneChannels.empty();
    }
    // `count` frames after the plan, the last of them sounding, as Take takes them one by one.
    void TakeSounding(const double* frames, std::size_t count);

    RecordingFormat format_;
    std::size_t headLimit_;
    double scale_;                // of a float sample to the container's scale
    std::vector<double> scaled_;  // a block of float samples on the container's scale
    std::uint64_t frames_ = 0;    // fed
    bool any_ = false;            // a frame sounded
    std::uint64_t first_ = 0, last_ = 0;
    std::vector<double> head_;
    bool planned_ = false;
    Plan plan_;
    std::uint64_t planFirst_ = 0;  // the plan's first compared frame in the recording
    std::unique_ptr<FrameComparison> comparison_;
    std::uint64_t pushed_ = 0;      // frames given to the comparison
    std::uint64_t zeroRun_ = 0;     // silent frames held back: a gap, or the trailing silence
    std::uint64_t taken_ = 0;       // frames taken after the plan, from planFirst_ on
    std::vector<char> sounding_;    // channels that carried anything
    std::uint32_t silentChannels_;  // of them, still none
    std::vector<double> silence_;   // a frame of it
    ZeroCrossings crossings_;
    double previous_ = 0;
    ComparisonObserver* observer_ = nullptr;
    std::uint64_t glitches_ = 0;
};

// The one line that reports it: "bit-perfect: yes, ..." or "bit-perfect: no, ...".
std::string VerdictLine(const CheckResult& result);
