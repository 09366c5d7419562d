// Streams the player in real time on the virtual endpoint (3 ms period) and reports, from the
// endpoint's own clock, how long the player takes from the buffer event to the matching
// ReleaseBuffer, how many buffers came late, and the underruns: periods that ended on the
// device's clock with nothing queued, each a glitch the user would hear. Every frame the
// endpoint receives is compared, as it arrives, with the comparison tone (reference_tone.h),
// which shares only the sine routine with the player's generator.
//
// Usage: stream_service_time [--seconds S] [--settle S]
//   --seconds  how long to stream (default 60)
//   --settle   how long to wait before streaming (default 0): 35 lets a fresh Wine session
//              write its registry first
// Exits 0 when every frame matched and every reference was released.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

#include "exclusive/exclusive_stream.h"
#include "reference_tone.h"
#include "result_report.h"
#include "tone/tone_generator.h"
#include "virtual_endpoint/virtual_endpoint.h"
#include "wake_statistics.h"

namespace {

constexpr double kPeriodMicroseconds = 3000.0;

// Compares the stream, as it arrives, with the tone from frame 0 on.
class ToneVerifier {
  public:
    explicit ToneVerifier(std::uint32_t bits) : bits_(bits), reference_(48000, 2, bits) {}
    void Check(const std::uint8_t* bytes, std::size_t size) {
        const std::size_t frameBytes = 2u * bits_ / 8;
        const auto frames = static_cast<std::uint32_t>(size / frameBytes);
        const std::uint64_t first = reference_.nextFrame();
        reference_.Next(frames, expected_);
        if (size % frameBytes != 0 || std::memcmp(bytes, expected_.data(), size) != 0) {
            if (mismatchedBuffers_++ == 0) firstMismatchFrame_ = first;
        }
    }
    std::uint64_t frames() const { return reference_.nextFrame(); }
    std::uint64_t mismatchedBuffers() const { return mismatchedBuffers_; }
    std::uint64_t firstMismatchFrame() const { return firstMismatchFrame_; }

  private:
    std::uint32_t bits_;
    reference_tone::ReferenceTone reference_;
    std::vector<std::uint8_t> expected_;
    std::uint64_t mismatchedBuffers_ = 0;
    std::uint64_t firstMismatchFrame_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60.0;
    double settle = 0.0;
    bool usage = argc % 2 == 0;
    for (int i = 1; !usage && i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--settle") == 0) {
            settle = std::atof(argv[i + 1]);
        } else {
            usage = true;
        }
    }
    if (usage || seconds <= 0.0 || settle < 0.0) {
        std::fprintf(stderr, "usage: stream_service_time [--seconds S] [--settle S]\n");
        return 2;
    }
    // Wine's server writes the registry that the session's start changed 30 s after it starts,
    // and serves no one while it does (some 20 ms here), which would hold up every event of
    // those periods; Windows flushes its registry without stopping an audio thread.
    Sleep(static_cast<DWORD>(settle * 1000.0));
    static_cast<void>(CoInitialize(nullptr));

    // The endpoint offers only 24-bit stereo, so the verifier knows the shape from the start.
    ToneVerifier verifier(24);
    virtual_endpoint::EndpointConfig config = virtual_endpoint::RealTimeEndpoint(seconds);
    config.acceptedFormats = {{24, 24}};
    config.recordCalls = false;
    config.keepPlayed = false;  // counted, not kept: a long run would hold every frame twice
    config.frameSink = [&verifier](const std::uint8_t* bytes, std::size_t size) {
        verifier.Check(bytes, size);
    };
    virtual_endpoint::VirtualEndpoint endpoint(config);
    if (FAILED(endpoint.Install())) {
        std::fprintf(stderr, "cannot install the virtual endpoint\n");
        return 1;
    }
    ToneGenerator generator{};
    std::ostringstream messages;
    std::streambuf* const console = std::cout.rdbuf(messages.rdbuf());
    const HRESULT result = PlayExclusiveStream(generator);
    std::cout.rdbuf(console);
    WriteResultReport(messages, result);
    endpoint.Uninstall();

    std::vector<double> serviceTimes;
    std::vector<double> periodErrors;  // how far each period's length was from 3 ms
    std::uint64_t late = 0;
    const std::vector<virtual_endpoint::PeriodTiming> timings = endpoint.Timings();
    for (std::size_t i = 1; i < timings.size(); ++i) {
        periodErrors.push_back(
            std::fabs(timings[i].eventSet - timings[i - 1].eventSet - kPeriodMicroseconds));
    }
    for (const virtual_endpoint::PeriodTiming& period : timings) {
        if (!period.bufferReleased) continue;
        const double serviceTime = *period.bufferReleased - period.eventSet;
        serviceTimes.push_back(serviceTime);
        if (serviceTime > kPeriodMicroseconds) ++late;
    }

    const long outstanding = endpoint.OutstandingReferences();
    std::printf("%s\n", messages.str().c_str());
    std::printf("periods: %llu of 3 ms (%.1f s)\n",
                static_cast<unsigned long long>(endpoint.EventsSet()), seconds);
    PrintDelays("service time, event to ReleaseBuffer", SummarizeDelays(serviceTimes));
    PrintDelays("device clock, a period's length off 3 ms", SummarizeDelays(periodErrors));
    const std::vector<virtual_endpoint::Underrun> underruns = endpoint.Underruns();
    const double minutes = static_cast<double>(endpoint.EventsSet()) * kPeriodMicroseconds / 6e7;
    std::printf("late buffers: %llu\n", static_cast<unsigned long long>(late));
    std::printf("underruns: %zu (%.2f per minute)", underruns.size(),
                minutes > 0 ? static_cast<double>(underruns.size()) / minutes : 0.0);
    if (!underruns.empty()) {
        const virtual_endpoint::Underrun& first = underruns.front();
        std::printf(", the first at %.3f s, played frame %llu, refill late by %.1f ms",
                    first.time / 1e6, static_cast<unsigned long long>(first.frame),
                    first.lateBy ? *first.lateBy / 1e3 : 0.0);
    }
    std::printf("\n");
    const virtual_endpoint::ClockHoldUps holdUps = endpoint.HoldUps();
    std::printf("device clock held up, periods not judged: %llu times, %.1f ms lost in all\n",
                static_cast<unsigned long long>(holdUps.count), holdUps.microseconds / 1e3);
    std::printf("frames compared with the tone: %llu, buffers differing: %llu",
                static_cast<unsigned long long>(verifier.frames()),
                static_cast<unsigned long long>(verifier.mismatchedBuffers()));
    if (verifier.mismatchedBuffers() != 0) {
        std::printf(" (first at frame %llu)",
                    static_cast<unsigned long long>(verifier.firstMismatchFrame()));
    }
    std::printf("\nreferences outstanding: %ld\n", outstanding);
    return verifier.mismatchedBuffers() == 0 && outstanding == 0 && verifier.frames() > 0 ? 0 : 1;
}
