#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "check.h"
#include "comparison.h"

// Each error of a live check as one line on `out`, flushed as it is found:
//   TIME  capture frame N  tone frame T  WHAT
// TIME is the capture frame's time at the capture's rate (HH:MM:SS.mmm), so the same frames
// give the same lines however fast they came. WHAT is "N tone frames missing", "N tone frames
// repeated", "N frames changed" (a run of them), or a capture glitch. Before the tone's counter
// is known (a recording no counter fits) the tone frame is "?".
class LiveReport : public ComparisonObserver {
  public:
    // `check` says whether the tone's counter is known; it must outlive the report.
    LiveReport(std::ostream& out, std::uint32_t rate, const BitPerfectCheck& check)
        : out_(out), rate_(rate), check_(check) {}

    void Slipped(const Slip& slip, std::uint64_t toneFrame) override;
    void Changed(std::uint64_t first, std::uint64_t last, std::uint64_t changed,
                 std::uint64_t toneFirst) override;
    void Glitch(std::uint64_t frame, bool found, std::uint64_t toneFrame,
                std::int64_t lost) override;

    // Errors reported so far, glitches included.
    std::uint64_t Errors() const { return errors_; }

  private:
    void Line(std::uint64_t frame, const std::string& toneFrame, const std::string& what);
    std::string Tone(std::uint64_t toneFrame) const;

    std::ostream& out_;
    std::uint32_t rate_;
    const BitPerfectCheck& check_;
    std::uint64_t errors_ = 0;
};

// A count of frames at `rate` as HH:MM:SS.mmm.
std::string FrameTime(std::uint64_t frames, std::uint32_t rate);
