// The device keeps its clock: a period that ends with nothing queued is an underrun that the
// device plays (its last buffer again, or silence) and counts, and the late buffer waits for
// the next period; on demand, or where the device itself was late, it waits instead.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_harness.h"
#include "tone_start.h"
#include "virtual_endpoint/device_lateness.h"
#include "virtual_endpoint/device_ring.h"

namespace {

using virtual_endpoint::DeviceRing;
using virtual_endpoint::EndpointConfig;

// A script of the player's and the clock's steps, and what the device did. Each buffer is one
// byte holding its number: 'q' lends the free buffer and queues the next number, '|' ends a
// period. A period end reads as the byte it began playing, '!' for an underrun and 'e' when it
// freed a buffer (the event), or '-' when it did nothing; a queue that a waiting device took at
// once reads the same, in parentheses.
struct RingCase {
    const char* name;
    DeviceRing::WhenStarved whenStarved;
    const char* script;
    const char* transcript;
};

std::string Describe(const DeviceRing& ring, const DeviceRing::PeriodEnd& end) {
    std::string text;
    if (end.played) text += std::to_string(ring.Playing().front());
    if (end.underrun) text += "!";
    if (end.freed) text += "e";
    return text.empty() ? "-" : text;
}

std::string Play(const RingCase& row) {
    DeviceRing ring(1);
    std::uint8_t next = 1;
    std::string transcript;
    for (const char* step = row.script; *step != '\0'; ++step) {
        if (*step == 'q') {
            if (!ring.Lend()) return transcript + " (no free buffer)";
            const DeviceRing::PeriodEnd taken = ring.Queue(&next);
            ++next;
            if (taken.freed || taken.played) transcript += " (" + Describe(ring, taken) + ")";
        } else {
            transcript += " " + Describe(ring, ring.EndPeriod(row.whenStarved));
        }
    }
    return transcript.substr(1);
}

const RingCase kRingCases[] = {
    {"never late", DeviceRing::WhenStarved::kRepeat, "q|q|q|q|", "1e 2e 3e 4e"},
    {"late once", DeviceRing::WhenStarved::kRepeat, "q|q||q|", "1e 2e 2! 3e"},
    {"late for two periods", DeviceRing::WhenStarved::kRepeat, "q|q|||q|", "1e 2e 2! 2! 3e"},
    {"late once, silence", DeviceRing::WhenStarved::kSilence, "q|q||q|", "1e 2e 0! 3e"},
    {"late on demand", DeviceRing::WhenStarved::kWait, "q|q||q|", "1e 2e - (3e) -"},
    {"no pre-roll", DeviceRing::WhenStarved::kRepeat, "|q|q|", "e 1e 2e"},
};

TEST(DeviceRing, PlaysCountsAndFreesAsTheClockRuns) {
    for (const RingCase& row : kRingCases) EXPECT_EQ(Play(row), row.transcript) << row.name;
}

// The late event on demand: the device ends the period after it without the player, plays the
// buffer it has again there (or silence, where the device is set so), and the player's buffer
// follows one period on. What the player delivered stays the exact tone.
class LateEvent : public testing::TestWithParam<bool> {};

TEST_P(LateEvent, IsOneUnderrunAtItsFrame) {
    constexpr std::uint32_t kBuffer = 144;
    constexpr std::uint32_t kBufferBytes = kBuffer * 6;
    constexpr std::uint32_t kBuffers = 200;
    EndpointConfig config;
    config.minimumPeriod = 30000;
    config.lateEventAtFrame = 100 * kBuffer;
    config.removalAfterEvents = kBuffers + 1;  // one period end went to the underrun
    config.silenceWhenStarved = GetParam();
    InstalledEndpoint endpoint(config);

    ASSERT_HR_EQ(RunPlayer().result, AUDCLNT_E_DEVICE_INVALIDATED);

    const std::vector<virtual_endpoint::Underrun> underruns = endpoint->Underruns();
    ASSERT_EQ(underruns.size(), 1u);
    EXPECT_EQ(underruns[0].frame, 101u * kBuffer);
    ASSERT_TRUE(underruns[0].lateBy.has_value());
    EXPECT_GE(*underruns[0].lateBy, 0.0);

    const std::vector<std::uint8_t> tone = tone_start::Bytes(kBuffers * kBuffer, 2, 24);
    EXPECT_TRUE(endpoint->CapturedBytes() == tone);
    std::vector<std::uint8_t> heard(tone.begin(), tone.begin() + 101 * kBufferBytes);
    if (GetParam()) {
        heard.insert(heard.end(), kBufferBytes, 0);
    } else {
        heard.insert(heard.end(), tone.begin() + 100 * kBufferBytes,
                     tone.begin() + 101 * kBufferBytes);
    }
    heard.insert(heard.end(), tone.begin() + 101 * kBufferBytes, tone.end());
    EXPECT_TRUE(endpoint->PlayedBytes() == heard);
}

INSTANTIATE_TEST_SUITE_P(RepeatOrSilence, LateEvent, testing::Bool());

// A period's end the device itself was late for is not judged: its clock woke late, or the
// player heard of the period late. Microseconds, with a period of 3000.
struct LatenessCase {
    const char* name;
    double now;
    double due;
    double eventSetAt;
    double lateness;
};

const LatenessCase kLatenessCases[] = {
    {"on time, the event 50 us after the period before ended", 6000, 6000, 3050, 0},
    {"woke late, within a tenth", 6250, 6000, 3050, 0},
    {"woke late by exactly a tenth", 6300, 6000, 3000, 0},
    {"woke late by more than a tenth", 6400, 6000, 3050, 400},
    {"told the player late", 6000, 6000, 3500, 500},
    {"both late: the later counts", 6400, 6000, 4000, 600},
    {"held up past the next period's end", 9500, 6000, 3050, 3500},
};

TEST(DeviceClock, JudgesOnlyThePeriodsItKeptTimeFor) {
    for (const LatenessCase& row : kLatenessCases) {
        EXPECT_EQ(virtual_endpoint::DeviceLateness(row.now, row.due, row.eventSetAt, 3000),
                  row.lateness)
            << row.name;
    }
}

}  // namespace
