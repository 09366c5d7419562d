// The check as it listens: each error told to an observer when it is found, and the capture's
// own losses (glitches) told apart from the recording's, on recordings made from mpmath's sines.
// Then the listening session on a scripted capture source: its lines, its end and its status.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "check.h"
#include "listen_session.h"
#include "tone_far.h"
#include "tone_start.h"

namespace {

constexpr std::uint32_t kBits = 24;
constexpr std::size_t kHead = 9600;  // the plan from 0.2 s, so that the errors come after it

struct Event {
    char kind;  // 'm' missing, 'r' repeated, 'c' changed, 'g' glitch, 'u' glitch, tone not found
    std::uint64_t frame;
    std::uint64_t toneFrame;
    std::int64_t count;      // frames missing, repeated, changed; tone frames lost by the capture
    std::uint64_t last = 0;  // of a run of changed frames

    bool operator==(const Event& other) const {
        return kind == other.kind && frame == other.frame && toneFrame == other.toneFrame &&
               count == other.count && last == other.last;
    }
};

std::ostream& operator<<(std::ostream& out, const Event& event) {
    return out << event.kind << '@' << event.frame << " tone " << event.toneFrame << " x"
               << event.count << " to " << event.last;
}

class Recorder : public ComparisonObserver {
  public:
    void Slipped(const Slip& slip, std::uint64_t toneFrame) override {
        events.push_back({slip.shift > 0 ? 'm' : 'r', slip.captureFrame, toneFrame,
                          slip.shift > 0 ? slip.shift : -slip.shift});
    }
    void Changed(std::uint64_t first, std::uint64_t last, std::uint64_t changed,
                 std::uint64_t toneFirst) override {
        events.push_back({'c', first, toneFirst, static_cast<std::int64_t>(changed), last});
    }
    void Glitch(std::uint64_t frame, bool found, std::uint64_t toneFrame,
                std::int64_t lost) override {
        events.push_back({found ? 'g' : 'u', frame, toneFrame, lost});
    }
    std::vector<Event> events;
};

// A stretch of the tone: its codes, and the capture frames before which the capture lost
// frames.
struct Capture {
    std::vector<std::int32_t> codes;
    std::vector<std::size_t> glitches;
};

std::vector<std::int32_t> Start(std::size_t from, std::size_t to) {
    const std::vector<std::int32_t> all = tone_start::Codes(static_cast<std::uint32_t>(to), kBits);
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

Capture Append(Capture capture, const std::vector<std::int32_t>& more, bool glitch) {
    if (glitch) capture.glitches.push_back(capture.codes.size());
    capture.codes.insert(capture.codes.end(), more.begin(), more.end());
    return capture;
}

struct LiveCase {
    const char* name;
    Capture capture;
    std::vector<Event> expected;
    const char* verdict;  // the verdict line starts with this
};

std::vector<LiveCase> Cases() {
    const std::uint64_t far = tone_far::kFirstFrame;
    Capture changed{Start(0, 40000), {}};
    for (std::size_t f = 15000; f < 15003; ++f) changed.codes[f] += 5;
    changed.codes[30000] ^= 1;
    // Every nonzero code one up from frame 20000 on: the tone's zero frames stay exact, 1 in 48.
    Capture raised{Start(0, 40000), {}};
    std::int64_t nonzero = 0;
    std::uint64_t lastNonzero = 0;
    for (std::size_t f = 20000; f < 40000; ++f) {
        if (raised.codes[f] == 0) continue;
        ++raised.codes[f];
        ++nonzero;
        lastNonzero = f;
    }
    return {
        {"exact", {Start(0, 40000), {}}, {}, "bit-perfect: yes"},
        {"frames missing",
         Append({Start(0, 20000), {}}, Start(20144, 40000), false),
         {{'m', 20000, 20000, 144}},
         "bit-perfect: no"},
        {"frames repeated",
         Append({Start(0, 20000), {}}, Start(19856, 40000), false),
         {{'r', 20000, 20000, 144}},
         "bit-perfect: no"},
        {"frames changed, a run of them on one line",
         changed,
         {{'c', 15000, 15000, 3, 15002}, {'c', 30000, 30000, 1, 30000}},
         "bit-perfect: no"},
        {"every code changed but the zeros: one run",
         raised,
         {{'c', 20000, 20000, nonzero, lastNonzero}},
         "bit-perfect: no"},
        {"a glitch that lost 96 frames",
         Append({Start(0, 20000), {}}, Start(20096, 40000), true),
         {{'g', 20000, 20096, 96}},
         "bit-perfect: unproven"},
        {"a glitch that lost none",
         Append({Start(0, 20000), {}}, Start(20000, 40000), true),
         {{'g', 20000, 20000, 0}},
         "bit-perfect: unproven"},
        // Beyond the reach of the search nearby: a day later, found among every counter.
        {"a glitch that lost a day",
         Append({Start(0, 20000), {}}, tone_far::Codes(tone_far::FrameCount(), kBits), true),
         {{'g', 20000, far, static_cast<std::int64_t>(far - 20000)}},
         "bit-perfect: unproven"},
        // Before the tone's counter is known its search starts again after the loss.
        {"a glitch before the counter is found",
         Append({Start(0, 5000), {}}, Start(5096, 40000), true),
         {{'u', 5000, 0, 0}},
         "bit-perfect: unproven, 24-bit tone in 24-bit integer PCM, 2 channels, 34904 frames "
         "from capture frame 5000 = tone frame 5096"},
        {"frames missing after a glitch, told apart",
         Append(Append({Start(0, 20000), {}}, Start(20096, 30000), true), Start(30144, 40000),
                false),
         {{'g', 20000, 20096, 96}, {'m', 29904, 30000, 144}},
         "bit-perfect: no"},
    };
}

TEST(LiveCheck, TellsEachErrorAsFoundAndEachGlitchApart) {
    RecordingFormat format;
    format.sampleRate = 48000;
    format.channels = 2;
    format.containerBits = 24;
    format.container = "24-bit integer PCM";
    for (const LiveCase& test : Cases()) {
        SCOPED_TRACE(test.name);
        BitPerfectCheck check(format, kHead);
        Recorder recorder;
        check.SetObserver(&recorder);
        std::vector<double> frames;
        for (const std::int32_t code : test.capture.codes) frames.insert(frames.end(), 2, code);
        // In packets of 480 frames, a glitch starting a packet as a device flags it.
        std::size_t at = 0;
        std::size_t next = 0;
        while (at < test.capture.codes.size()) {
            std::size_t end = std::min(at + 480, test.capture.codes.size());
            if (next < test.capture.glitches.size()) {
                if (test.capture.glitches[next] == at) {
                    check.Glitch();
                    ++next;
                } else if (test.capture.glitches[next] < end) {
                    end = test.capture.glitches[next];
                }
            }
            check.Feed(&frames[2 * at], end - at);
            at = end;
        }
        const std::string verdict = VerdictLine(check.Finish());
        EXPECT_EQ(recorder.events, test.expected);
        EXPECT_EQ(verdict.rfind(test.verdict, 0), 0u) << verdict;
    }
}

// A capture source that delivers a script of packets, then fails.
class ScriptedSource : public CaptureSource {
  public:
    struct Packet {
        std::vector<std::int32_t> codes;  // one channel's; both channels carry them
        bool discontinuity;
    };
    // `drained`, when given, is set once every packet has been read.
    ScriptedSource(std::vector<Packet> packets, bool* destroyed,
                   std::atomic<bool>* drained = nullptr)
        : packets_(std::move(packets)), destroyed_(destroyed), drained_(drained) {
        format_.sampleRate = 48000;
        format_.channels = 2;
        format_.containerBits = 32;
        format_.validBits = 24;
        format_.blockAlign = 8;
    }
    ~ScriptedSource() override { *destroyed_ = true; }
    const AudioFormat& Format() const override { return format_; }
    std::string Description() const override { return "scripted"; }
    CaptureStatus Next(CapturePacket& packet, std::string& problem) override {
        if (next_ == packets_.size()) {
            if (drained_ != nullptr) *drained_ = true;
            problem = "the device was removed";
            return CaptureStatus::kFailed;
        }
        const Packet& script = packets_[next_++];
        bytes_.clear();
        for (const std::int32_t code : script.codes) {
            const auto word = static_cast<std::uint32_t>(code) << 8;
            for (int channel = 0; channel < 2; ++channel) {
                for (int b = 0; b < 4; ++b)
                    bytes_.push_back(static_cast<std::uint8_t>(word >> 8 * b));
            }
        }
        packet.bytes = bytes_.data();
        packet.frames = script.codes.size();
        packet.discontinuity = script.discontinuity;
        return CaptureStatus::kPacket;
    }

  private:
    std::vector<Packet> packets_;
    bool* destroyed_;
    std::atomic<bool>* drained_;
    std::size_t next_ = 0;
    AudioFormat format_;
    std::vector<std::uint8_t> bytes_;
};

struct SessionRun {
    int status;
    std::string out, err;
    bool destroyed;
};

SessionRun RunSession(std::vector<ScriptedSource::Packet> packets, std::uint64_t seconds,
                      ByteSink* save = nullptr) {
    SessionRun run{};
    ListenSettings settings;
    settings.seconds = seconds;
    settings.save = save;
    settings.saveName = "rec.wav";
    std::ostringstream out, err;
    run.status = Listen(std::make_unique<ScriptedSource>(std::move(packets), &run.destroyed),
                        settings, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Packets of 4800 frames of the tone from `from` to `to`.
std::vector<ScriptedSource::Packet> Packets(std::size_t from, std::size_t to, bool glitchFirst) {
    std::vector<ScriptedSource::Packet> packets;
    const std::vector<std::int32_t> codes = Start(from, to);
    for (std::size_t at = 0; at < codes.size(); at += 4800) {
        const auto end = std::min(codes.size(), at + 4800);
        packets.push_back({{codes.begin() + static_cast<std::ptrdiff_t>(at),
                            codes.begin() + static_cast<std::ptrdiff_t>(end)},
                           glitchFirst && at == 0});
    }
    return packets;
}

// A disk that fills after `room` bytes.
class FillingSink : public ByteSink {
  public:
    explicit FillingSink(std::size_t room) : room_(room) {}
    bool Append(const std::uint8_t*, std::size_t count) override {
        const bool fits = written_ + count <= room_;
        if (fits) written_ += count;
        return fits;
    }
    bool Overwrite(std::uint64_t, const std::uint8_t*, std::size_t) override { return true; }

  private:
    std::size_t room_;
    std::size_t written_ = 0;
};

TEST(ListenSession, AFullDiskStopsTheSavingNotTheListening) {
    FillingSink sink(80 + 80000);  // the header and two packets
    const SessionRun run = RunSession(Packets(0, 52800, false), 0, &sink);
    EXPECT_EQ(run.status, kListenNotExact);  // the device fails at the end of the script
    EXPECT_EQ(run.out,
              "bit-perfect: yes, 24-bit tone in 24 valid bits in 32-bit integer PCM, 2 channels, "
              "52800 frames from capture frame 0 = tone frame 0; listened 00:00:01.100\n");
    EXPECT_EQ(run.err,
              "bit-perfect-check: rec.wav: writing failed after 76800 bytes of samples (is the "
              "disk full?); it holds the 9600 frames saved before; saving stopped, the listening "
              "goes on\n"
              "bit-perfect-check: the capture failed: the device was removed\n");
}

// A stream whose writes wait until it is opened.
class GatedBuffer : public std::stringbuf {
  public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

  protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        Wait();
        return std::stringbuf::xsputn(text, count);
    }
    int_type overflow(int_type c) override {
        Wait();
        return std::stringbuf::overflow(c);
    }

  private:
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// A glitch in the first seconds, before the tone's counter is known: the search starts again
// after it, and the frames before it go unchecked; then the device fails. A device holds a few
// milliseconds of frames, and the check may take far longer (its first search for the tone's
// counter): the device must be read on while the check is held up. Here the check's first
// report (the glitch) waits until the source has been read to its end.
TEST(ListenSession, AFailedDeviceEndsItAndTheDeviceIsReadOnWhileTheCheckIsHeldUp) {
    std::vector<ScriptedSource::Packet> packets = Packets(0, 24000, false);
    const std::vector<ScriptedSource::Packet> after = Packets(24096, 52800, true);
    packets.insert(packets.end(), after.begin(), after.end());
    bool destroyed = false;
    std::atomic<bool> drained{false};
    GatedBuffer gate;
    std::ostream out(&gate);
    std::ostringstream err;
    int status = -1;
    std::thread listening([&] {
        status = Listen(std::make_unique<ScriptedSource>(packets, &destroyed, &drained),
                        ListenSettings{}, out, err);
    });
    // Not a timing goal: only a bound on the wait, should the source never be drained.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!drained && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool drainedWhileHeldUp = drained;
    gate.Open();
    listening.join();
    EXPECT_TRUE(drainedWhileHeldUp);
    EXPECT_EQ(status, kListenNotExact);
    EXPECT_EQ(gate.str(),
              "00:00:00.500  capture frame 24000  tone frame ?  capture glitch: the capture lost "
              "frames; the tone not yet found after it\n"
              "bit-perfect: unproven, 24-bit tone in 24 valid bits in 32-bit integer PCM, 2 "
              "channels, 28704 frames from capture frame 24000 = tone frame 24096; the capture "
              "lost frames once (capture glitches), and those went unchecked; listened "
              "00:00:01.098\n");
    EXPECT_EQ(err.str(), "bit-perfect-check: the capture failed: the device was removed\n");
    EXPECT_TRUE(destroyed);
}

}  // namespace
