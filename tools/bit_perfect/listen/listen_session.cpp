#include "listen_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "capture_saver.h"
#include "check.h"
#include "live_report.h"
#include "packet_queue.h"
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

// How far the check may fall behind the device: its first search for the tone's counter takes
// well under a second. Further behind, the reading waits, and a device then loses frames.
constexpr std::uint64_t kQueuedSeconds = 20;

// The checking thread: each queued packet saved, decoded and checked, its errors reported as
// they are found, the status line kept; until the queue is closed and empty. It alone writes
// to `out` and `err` while the device is read.
void CheckPackets(PacketQueue& queue, const AudioFormat& format,
                  std::unique_ptr<CaptureSaver>& saver, BitPerfectCheck& check,
                  const LiveReport& report, StatusLine& status, std::ostream& err) {
    std::vector<double> samples;
    QueuedPacket packet;
    bool ended = false;
    while (!ended) {
        if (queue.Pop(packet, std::chrono::milliseconds(200), ended)) {
            const std::uint8_t* bytes = packet.bytes.empty() ? nullptr : packet.bytes.data();
            samples.resize(packet.frames * format.channels);
            if (bytes != nullptr) {
                DecodeSamples(bytes, samples.size(), format, samples.data());
            } else {
                std::fill(samples.begin(), samples.end(), 0.0);
            }
            if (saver) {
                saver->Append(bytes, packet.frames);
                if (!saver->Saving()) {
                    status.Clear();
                    err << "bit-perfect-check: " << saver->Problem()
                        << "; saving stopped, the listening goes on\n";
                    saver.reset();
                }
            }
            if (packet.discontinuity) check.Glitch();
            check.Feed(samples.data(), packet.frames);
        }
        status.Show(check.State(), report.Errors());
    }
    status.Clear();
}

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
    PacketQueue queue(kQueuedSeconds * format.sampleRate);
    std::thread checker(CheckPackets, std::ref(queue), std::cref(format), std::ref(saver),
                        std::ref(check), std::cref(report), std::ref(status), std::ref(err));

    // This thread only reads the device, so that it is back for the next packet within the
    // period while the check lags by up to kQueuedSeconds.
    const std::uint64_t limit = settings.seconds * format.sampleRate;
    const std::size_t frameBytes = std::size_t{format.channels} * format.containerBits / 8;
    std::uint64_t captured = 0;
    std::string failure;
    for (;;) {
        if (settings.stopRequested && settings.stopRequested()) break;
        if (limit > 0 && captured >= limit) break;
        CapturePacket packet;
        std::string problem;
        const CaptureStatus got = source->Next(packet, problem);
        if (got == CaptureStatus::kFailed) {
            failure = problem.empty() ? "the device stopped" : problem;
            break;
        }
        if (got == CaptureStatus::kPacket && packet.frames > 0) {
            if (limit > 0)
                packet.frames = static_cast<std::size_t>(
                    std::min<std::uint64_t>(packet.frames, limit - captured));
            bool stopped = false;
            while (!queue.Push(packet, frameBytes, std::chrono::milliseconds(200))) {
                stopped = settings.stopRequested && settings.stopRequested();
                if (stopped) break;
            }
            if (stopped) break;
            captured += packet.frames;
        }
    }
    // The stream stops before the file is closed: no packet arrives for a saver that is gone.
    source.reset();
    queue.Close();
    checker.join();
    if (!failure.empty()) err << "bit-perfect-check: the capture failed: " << failure << '\n';
    if (saver) {
        saver->Finish();
        if (!saver->Problem().empty()) err << "bit-perfect-check: " << saver->Problem() << '\n';
    }
    const CheckResult result = check.Finish();
    out << VerdictLine(result) << "; listened " << FrameTime(captured, format.sampleRate)
        << std::endl;
    return result.bitPerfect && failure.empty() ? kListenExact : kListenNotExact;
}
