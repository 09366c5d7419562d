#include "listen_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "capture_saver.h"
#include "check.h"
#include "live_report.h"
#include "recording.h"

namespace {

// The status line on a terminal, rewritten in place once a second.
class StatusLine {
  public:
    StatusLine(std::ostream& err, bool shown) : err_(err), shown_(shown), start_(Clock::now()) {}

    void Show(const CheckState& state, std::uint64_t errors) {
        if (!shown_) return;
        const Clock::time_point now = Clock::now();
        if (dirty_ && now - last_ < std::chrono::seconds(1)) return;
        last_ = now;
        const auto elapsed = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count());
        char line[200];
        const std::string tone = state.toneKnown ? std::to_string(state.toneFrame) : "?";
        std::snprintf(line, sizeof line,
                      "\r%s listened  %llu frames checked  tone frame %s  %llu error%s  ",
                      FrameTime(elapsed, 1000).substr(0, 8).c_str(),
                      static_cast<unsigned long long>(state.compared), tone.c_str(),
                      static_cast<unsigned long long>(errors), errors == 1 ? "" : "s");
        err_ << line << std::flush;
        dirty_ = true;
    }

    void Clear() {
        if (dirty_) err_ << "\r\x1b[K" << std::flush;
        dirty_ = false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err_;
    bool shown_;
    bool dirty_ = false;
    Clock::time_point start_, last_;
};

}  // namespace

int Listen(std::unique_ptr<CaptureSource> source, const ListenSettings& settings, std::ostream& out,
           std::ostream& err) {
    const AudioFormat format = source->Format();
    std::unique_ptr<CaptureSaver> saver;
    if (settings.save != nullptr) {
        saver = std::make_unique<CaptureSaver>(*settings.save, format, settings.saveName);
        if (!saver->Start()) {
            err << "bit-perfect-check: " << saver->Problem() << '\n';
            return kListenNoStart;
        }
    }
    BitPerfectCheck check(FormatOf(format));
    LiveReport report(out, format.sampleRate, check);
    check.SetObserver(&report);
    StatusLine status(err, settings.statusLine);
    const std::uint64_t limit = settings.seconds * format.sampleRate;
    const std::size_t samplesPerFrame = format.channels;
    std::vector<double> samples;
    std::uint64_t captured = 0;
    bool failed = false;
    for (;;) {
        if (settings.stopRequested && settings.stopRequested()) break;
        if (limit > 0 && captured >= limit) break;
        CapturePacket packet;
        std::string problem;
        const CaptureStatus got = source->Next(packet, problem);
        if (got == CaptureStatus::kFailed) {
            status.Clear();
            err << "bit-perfect-check: the capture failed: " << problem << '\n';
            failed = true;
            break;
        }
        if (got == CaptureStatus::kPacket && packet.frames > 0) {
            std::size_t frames = packet.frames;
            if (limit > 0)
                frames =
                    static_cast<std::size_t>(std::min<std::uint64_t>(frames, limit - captured));
            const std::uint8_t* bytes = packet.silent ? nullptr : packet.bytes;
            samples.assign(frames * samplesPerFrame, 0.0);
            if (bytes != nullptr) DecodeSamples(bytes, samples.size(), format, samples.data());
            if (saver) {
                saver->Append(bytes, frames);
                if (!saver->Saving()) {
                    status.Clear();
                    err << "bit-perfect-check: " << saver->Problem()
                        << "; saving stopped, the listening goes on\n";
                    saver.reset();
                }
            }
            if (packet.discontinuity) check.Glitch();
            check.Feed(samples.data(), frames);
            captured += frames;
        }
        status.Show(check.State(), report.Errors());
    }
    status.Clear();
    // The stream stops before the file is closed: no packet arrives for a saver that is gone.
    source.reset();
    if (saver) {
        saver->Finish();
        if (!saver->Problem().empty()) err << "bit-perfect-check: " << saver->Problem() << '\n';
    }
    const CheckResult result = check.Finish();
    out << VerdictLine(result) << "; listened " << FrameTime(captured, format.sampleRate)
        << std::endl;
    return result.bitPerfect && !failed ? kListenExact : kListenNotExact;
}
