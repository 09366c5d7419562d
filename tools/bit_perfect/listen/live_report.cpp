/*
 * Each observer callback of the check builds its WHAT text and passes it to Line, which counts the
 * error and prints it with the capture frame's time from FrameTime; Tone asks the check for
 * whether the tone's counter is known yet, so the tone frame prints as "?" until it is.
 */
#include "live_report.h"

#include <cstdio>

namespace {

// Singular only for exactly 1: "1 tone frame missing", "3 tone frames missing".
std::string Frames(std::uint64_t count, const char* what) {
    return std::to_string(count) + (count == 1 ? " tone frame " : " tone frames ") + what;
}

}  // namespace

std::string FrameTime(std::uint64_t frames, std::uint32_t rate) {
    // A rate of 0 gives 00:00:00.000; 96000 frames at 48000 Hz give 2000 ms, printed 00:00:02.000.
    const std::uint64_t milliseconds = rate == 0 ? 0 : frames * 1000 / rate;
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%03llu",
                  static_cast<unsigned long long>(milliseconds / 3600000),
                  static_cast<unsigned long long>(milliseconds / 60000 % 60),
                  static_cast<unsigned long long>(milliseconds / 1000 % 60),
                  static_cast<unsigned long long>(milliseconds % 1000));
    return text;
}

void LiveReport::Slipped(const Slip& slip, std::uint64_t toneFrame) {
    // A positive shift counts as missing frames and a negative one as repeated frames, reported by
    // size.
    const std::uint64_t count =
        static_cast<std::uint64_t>(slip.shift > 0 ? slip.shift : -slip.shift);
    std::string what = Frames(count, slip.shift > 0 ? "missing" : "repeated");
    // Where the codes on either side agree, the slip may lie anywhere up to lastFrame.
    if (slip.lastFrame > slip.captureFrame) {
        what += " (somewhere up to capture frame " + std::to_string(slip.lastFrame) + ")";
    }
    Line(slip.captureFrame, Tone(toneFrame), what);
}

void LiveReport::Changed(std::uint64_t first, std::uint64_t last, std::uint64_t changed,
                         std::uint64_t toneFirst) {
    std::string what =
        changed == 1 ? "1 frame changed" : std::to_string(changed) + " frames changed";
    if (last > first) what += ", up to capture frame " + std::to_string(last);
    Line(first, Tone(toneFirst), what);
}

std::string LiveReport::Tone(std::uint64_t toneFrame) const {
    return check_.State().toneKnown ? std::to_string(toneFrame) : "?";
}

void LiveReport::Glitch(std::uint64_t frame, bool found, std::uint64_t toneFrame,
                        std::int64_t lost) {
    if (!found) {
        Line(frame, "?",
             "capture glitch: the capture lost frames; the tone not yet found after it");
        return;
    }
    std::string what = "capture glitch: ";
    // lost above 0 is frames skipped; below 0 the capture went back.
    if (lost == 0) {
        what += "no tone frame lost";
    } else if (lost > 0) {
        what += Frames(static_cast<std::uint64_t>(lost), "lost by the capture, unchecked");
    } else {
        what += "the capture went back " + Frames(static_cast<std::uint64_t>(-lost), "");
        // Frames with an empty `what` ends in a space, which this removes.
        what.pop_back();
    }
    Line(frame, std::to_string(toneFrame), what);
}

void LiveReport::Line(std::uint64_t frame, const std::string& toneFrame, const std::string& what) {
    // Every line counts, glitches included, which is what Errors returns for the status line.
    ++errors_;
    out_ << FrameTime(frame, rate_) << "  capture frame " << frame << "  tone frame " << toneFrame
         << "  " << what << std::endl;
}
