/*
 * Runs the player against a virtual audio endpoint and checks its exit code, its printed message,
 * the endpoint's call log, and that every interface, reference, allocation and event handle is
 * given back. InstalledEndpoint fixes the endpoint's behaviour from an EndpointConfig for one
 * test, and RunPlayer then drives the player. Faults name a method, a call count and a result, so
 * a row can make one chosen step fail. The suites cover these cases: a failure at each step,
 * refusals of the first Initialize, period alignment on a new client, full call transcripts, the
 * event time-out, and the captured audio bytes per sample format.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stream_harness.h"
#include "tone_start.h"

namespace {

using virtual_endpoint::EndpointConfig;
using virtual_endpoint::Fault;

// Used both as an injected fault and as the result the player must pass back unchanged.
constexpr HRESULT kDeviceInUse = AUDCLNT_E_DEVICE_IN_USE;
// The 3 ms minimum period is 30000 units of 100 ns, which at 48000 Hz is 144 frames; 144 / 48000
// prints as 0.003000 s.
const std::string kThreeMsMessage = "Initialized with buffer of 0.003000s";
// How the call log shows the 24-bit stereo format.
const std::string kFormat24 =
    "tag=0xfffe channels=2 rate=48000 bits=24 align=6 bytesPerSecond=288000 cbSize=22 valid=24 "
    "mask=0x3 pcm";

// Matches whole method names only, so "IAudioClient::Start" is not counted under
// "IAudioClient::Stop".
std::ptrdiff_t Count(const std::vector<std::string>& names, const std::string& method) {
    return std::count(names.begin(), names.end(), method);
}

// A closed handle makes GetHandleInformation fail; a null handle is rejected before the call is
// made.
bool HandleIsOpen(HANDLE handle) {
    DWORD flags = 0;
    return handle != nullptr && GetHandleInformation(handle, &flags) != FALSE;
}

// The interfaces released last, in order, each once.
std::vector<std::string> FinalReleases(const std::vector<std::string>& names) {
    // Collects every Release in log order, not just the last ones, so comparing with an expected
    // list also shows that nothing was released twice or early.
    std::vector<std::string> releases;
    for (const std::string& name : names) {
        // "::Release" is 9 characters, and the size must exceed 9 so that a class name is left, as
        // "IMMDevice::Release" gives "IMMDevice".
        if (name.size() > 9 && name.compare(name.size() - 9, 9, "::Release") == 0) {
            releases.push_back(name.substr(0, name.size() - 9));
        }
    }
    return releases;
}

// Every call in the order made, with its arguments.
std::vector<std::string> Transcript(const virtual_endpoint::VirtualEndpoint& endpoint) {
    std::vector<std::string> calls;
    // Method and arguments are joined by a space, so a call with no arguments ends in a trailing
    // space, as in "IAudioClient::Start ".
    for (const auto& call : endpoint.Calls()) calls.push_back(call.method + " " + call.arguments);
    return calls;
}

// The endpoint of a typical run: refuses 16-bit, plays 24-bit, 3 ms minimum period.
EndpointConfig TypicalEndpoint() {
    EndpointConfig config;
    // With 16-bit left out, the player's first format probe is refused and the 24-bit probe is the
    // first one accepted.
    config.acceptedFormats = {{24, 24}, {32, 32}};
    // 30000 units of 100 ns is 3 ms, which is 144 frames at 48000 Hz.
    config.minimumPeriod = 30000;
    return config;
}

// As typical, but buffers must fill whole units of alignmentBytes (192 by default: 144 frames of
// 24-bit stereo do not, 160 do), and, as on Vista, initialising a refused client again locks
// the device.
EndpointConfig AligningEndpoint(UINT32 alignmentBytes = 192) {
    // 144 frames of 6 bytes make 864 bytes, or 4.5 units of 192, so they are refused. 160 frames
    // make 960 bytes, exactly 5 units, and 160 / 48000 s gives the 33333 period.
    EndpointConfig config = TypicalEndpoint();
    config.alignmentBytes = alignmentBytes;
    config.lockOnInitializeAfterFailure = true;
    return config;
}

// One step failure: the faults to inject, the result the player must return, whether the
// Initialized message and the event came into being, and the Release order expected at the end.
struct FailureRow {
    const char* name;
    std::vector<Fault> faults;
    HRESULT expectedResult;
    bool messageWritten;
    bool eventCreated;
    std::vector<std::string> releasedInOrder;
    bool aligning = false;  // on AligningEndpoint rather than TypicalEndpoint
};

// Makes gtest print only the row's name for a failing parameter, rather than the raw bytes of the
// struct.
void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class StreamFailures : public testing::TestWithParam<FailureRow> {};

TEST_P(StreamFailures, EndWithTheFailureAndReleaseEverythingObtained) {
    const FailureRow& row = GetParam();
    // The row's faults replace any faults in the base config; both base configs start with none.
    EndpointConfig config = row.aligning ? AligningEndpoint() : TypicalEndpoint();
    config.faults = row.faults;
    InstalledEndpoint endpoint(config);
    // Both hooks must be in place before the player runs, or the log and the allocation counts
    // would not cover its calls.
    ASSERT_TRUE(endpoint.installed());
    SpiedAllocator allocator;
    ASSERT_TRUE(allocator.registered());

    const PlayerRun run = RunPlayer();

    EXPECT_HR_EQ(run.result, row.expectedResult);
    // The message is printed only once an Initialize has succeeded, so rows that fail earlier
    // expect no output.
    EXPECT_EQ(run.output, row.messageWritten ? kThreeMsMessage : "");
    const std::vector<std::string> calls = endpoint->CallNames();
    // Stop is kept for the event time-out path, so a failing step must end the stream without
    // calling it.
    EXPECT_EQ(Count(calls, "IAudioClient::Stop"), 0) << "only the time-out stops the stream";
    EXPECT_EQ(FinalReleases(calls), row.releasedInOrder);
    // No reference count on the endpoint's objects is left raised, and every allocation seen by
    // the spy was freed.
    EXPECT_EQ(endpoint->OutstandingReferences(), 0);
    EXPECT_EQ(allocator.spy().freed, allocator.spy().allocated);
    // Only rows that got as far as CreateEventW have a handle to check, and that handle must be
    // closed by the end.
    if (row.eventCreated) {
        ASSERT_NE(endpoint->LastEventHandle(), nullptr);
        EXPECT_FALSE(HandleIsOpen(endpoint->LastEventHandle()));
    }
}

// Release orders: kOpened is used when no render client was obtained, and kAll once GetService has
// succeeded.
const std::vector<std::string> kOpened{"IMMDeviceEnumerator", "IMMDevice", "IAudioClient"};
const std::vector<std::string> kAll{"IMMDeviceEnumerator", "IMMDevice", "IAudioClient",
                                    "IAudioRenderClient"};
// The refused client goes before the new one is activated.
const std::vector<std::string> kRetried{"IAudioClient", "IMMDeviceEnumerator", "IMMDevice",
                                        "IAudioClient"};

// Fails the second Initialize, which goes to the new client after a not-aligned refusal on the
// aligning endpoint. The run ends with that result, with no message and no event, and the refused
// client is released first.
FailureRow RetryRefused(const char* name, HRESULT result) {
    return {name, {{"IAudioClient::Initialize", 2, result}}, result, false, false, kRetried, true};
}

// Rows follow the order in which the player makes its calls. GetBuffer 4 is the third buffer of
// the running stream, after the pre-roll, and ReleaseBuffer 7 is the sixth. Each test instance is
// named after its row.
INSTANTIATE_TEST_SUITE_P(
    Steps, StreamFailures,
    testing::Values(FailureRow{"EnumeratorNotCreated",
                               {{"IClassFactory::CreateInstance", 1, E_ACCESSDENIED}},
                               E_ACCESSDENIED,
                               false,
                               false,
                               {}},
                    FailureRow{"NoDefaultDevice",
                               {{"IMMDeviceEnumerator::GetDefaultAudioEndpoint", 1, E_NOTFOUND}},
                               E_NOTFOUND,
                               false,
                               false,
                               {"IMMDeviceEnumerator"}},
                    FailureRow{"NotActivated",
                               {{"IMMDevice::Activate", 1, AUDCLNT_E_DEVICE_INVALIDATED}},
                               AUDCLNT_E_DEVICE_INVALIDATED,
                               false,
                               false,
                               {"IMMDeviceEnumerator", "IMMDevice"}},
                    FailureRow{"NoDevicePeriod",
                               {{"IAudioClient::GetDevicePeriod", 1, AUDCLNT_E_DEVICE_INVALIDATED}},
                               AUDCLNT_E_DEVICE_INVALIDATED,
                               false,
                               false,
                               kOpened},
                    FailureRow{"DeviceInUse",
                               {{"IAudioClient::Initialize", 1, kDeviceInUse}},
                               kDeviceInUse,
                               false,
                               false,
                               kOpened},
                    FailureRow{"AlignedSizeNotRead",
                               {{"IAudioClient::GetBufferSize", 1, AUDCLNT_E_DEVICE_INVALIDATED}},
                               AUDCLNT_E_DEVICE_INVALIDATED,
                               false,
                               false,
                               kOpened,
                               true},
                    FailureRow{"NewClientNotActivated",
                               {{"IMMDevice::Activate", 2, E_OUTOFMEMORY}},
                               E_OUTOFMEMORY,
                               false,
                               false,
                               {"IAudioClient", "IMMDeviceEnumerator", "IMMDevice"},
                               true},
                    // No further retry, whatever the new client answers.
                    RetryRefused("NewClientRefusedAsNotAligned", AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED),
                    RetryRefused("NewClientFindsTheDeviceInUse", kDeviceInUse),
                    RetryRefused("NewClientRefusesTheFormat", AUDCLNT_E_UNSUPPORTED_FORMAT),
                    RetryRefused("NewClientRefusesThePeriod", AUDCLNT_E_INVALID_DEVICE_PERIOD),
                    RetryRefused("NewClientOutOfMemory", E_OUTOFMEMORY),
                    FailureRow{"EventNotAccepted",
                               {{"IAudioClient::SetEventHandle", 1, E_INVALIDARG}},
                               E_INVALIDARG,
                               true,
                               true,
                               kOpened},
                    FailureRow{"NoBufferSize",
                               {{"IAudioClient::GetBufferSize", 1, AUDCLNT_E_NOT_INITIALIZED}},
                               AUDCLNT_E_NOT_INITIALIZED,
                               true,
                               true,
                               kOpened},
                    FailureRow{"NoRenderService",
                               {{"IAudioClient::GetService", 1, E_NOINTERFACE}},
                               E_NOINTERFACE,
                               true,
                               true,
                               kOpened},
                    FailureRow{"PreRollNotLent",
                               {{"IAudioRenderClient::GetBuffer", 1, AUDCLNT_E_BUFFER_TOO_LARGE}},
                               AUDCLNT_E_BUFFER_TOO_LARGE,
                               true,
                               true,
                               kAll},
                    FailureRow{"PreRollNotTaken",
                               {{"IAudioRenderClient::ReleaseBuffer", 1, AUDCLNT_E_INVALID_SIZE}},
                               AUDCLNT_E_INVALID_SIZE,
                               true,
                               true,
                               kAll},
                    FailureRow{"NotStarted",
                               {{"IAudioClient::Start", 1, AUDCLNT_E_NOT_STOPPED}},
                               AUDCLNT_E_NOT_STOPPED,
                               true,
                               true,
                               kAll},
                    FailureRow{"BufferNotLentWhileRunning",
                               {{"IAudioRenderClient::GetBuffer", 4, AUDCLNT_E_DEVICE_INVALIDATED}},
                               AUDCLNT_E_DEVICE_INVALIDATED,
                               true,
                               true,
                               kAll},
                    FailureRow{"BufferNotTakenWhileRunning",
                               {{"IAudioRenderClient::ReleaseBuffer", 7, AUDCLNT_E_OUT_OF_ORDER}},
                               AUDCLNT_E_OUT_OF_ORDER,
                               true,
                               true,
                               kAll}),
    [](const testing::TestParamInfo<FailureRow>& param) { return param.param.name; });

// Only a buffer refused as not aligned earns a new client: any other refusal of the first
// Initialize ends the stream with that refusal, on a device that would have aligned, without
// reading the aligned size or activating again.
class FirstInitializeRefused : public testing::TestWithParam<HRESULT> {};

// On a device that could align, each refusal that is not a not-aligned refusal must end the run at
// once.
TEST_P(FirstInitializeRefused, EndsWithTheRefusalAndNoRetry) {
    EndpointConfig config = AligningEndpoint();
    // Only the first Initialize fails; a second one, if it were made, would succeed, so the counts
    // below prove that no retry was made.
    config.faults = {{"IAudioClient::Initialize", 1, GetParam()}};
    InstalledEndpoint endpoint(config);
    const PlayerRun run = RunPlayer();

    EXPECT_HR_EQ(run.result, GetParam());
    EXPECT_EQ(run.output, "");
    const std::vector<std::string> calls = endpoint->CallNames();
    // One Initialize, no aligned-size read, and one Activate mean the refused client was neither
    // reused nor replaced.
    EXPECT_EQ(Count(calls, "IAudioClient::Initialize"), 1);
    EXPECT_EQ(Count(calls, "IAudioClient::GetBufferSize"), 0);
    EXPECT_EQ(Count(calls, "IMMDevice::Activate"), 1);
    EXPECT_EQ(FinalReleases(calls), kOpened);
    EXPECT_EQ(endpoint->OutstandingReferences(), 0);
}

INSTANTIATE_TEST_SUITE_P(Refusals, FirstInitializeRefused,
                         testing::Values(AUDCLNT_E_UNSUPPORTED_FORMAT, kDeviceInUse,
                                         AUDCLNT_E_INVALID_DEVICE_PERIOD, E_INVALIDARG,
                                         E_OUTOFMEMORY, AUDCLNT_E_ENDPOINT_CREATE_FAILED));

// After three events the endpoint reports removal: the third event's GetBuffer is the last stream
// call, and the run ends with AUDCLNT_E_DEVICE_INVALIDATED.
TEST(StreamDriver, MakesTheCallsOfAnExclusiveEventDrivenStream) {
    EndpointConfig config = TypicalEndpoint();
    // The pre-roll and the first two event buffers are lent and taken back; the third GetBuffer is
    // where the removal shows.
    config.removalAfterEvents = 3;
    InstalledEndpoint endpoint(config);
    const PlayerRun run = RunPlayer();
    EXPECT_HR_EQ(run.result, AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(run.output, kThreeMsMessage);

    // In exclusive mode (mode=1) the player probes 16-bit before 24-bit, reads only the minimum
    // period, and initialises the stream event-driven (flags 0x40000) with a duration equal to the
    // period. There is no Stop, because the removal is not a time-out. The event, the thread
    // registration and the library are given back before the interfaces.
    const std::vector<std::string> expected{
        "IClassFactory::CreateInstance outer=null iid=IMMDeviceEnumerator",
        "IMMDeviceEnumerator::GetDefaultAudioEndpoint flow=0 role=0",
        "IMMDevice::Activate iid=IAudioClient context=0x17 parameters=null",
        "IAudioClient::IsFormatSupported mode=1 tag=0xfffe channels=2 rate=48000 bits=16 "
        "align=4 bytesPerSecond=192000 cbSize=22 valid=16 mask=0x3 pcm closest=null",
        "IAudioClient::IsFormatSupported mode=1 " + kFormat24 + " closest=null",
        "IAudioClient::GetDevicePeriod default=null minimum=set",
        "IAudioClient::Initialize mode=1 flags=0x40000 duration=30000 period=30000 " + kFormat24 +
            " session=null",
        "CreateEventW attributes=null manualReset=0 initialState=0 name=null",
        "IAudioClient::SetEventHandle event=set",
        "IAudioClient::GetBufferSize frames=set",
        "IAudioClient::GetService iid=IAudioRenderClient",
        "IAudioRenderClient::GetBuffer frames=144 data=set",
        "IAudioRenderClient::ReleaseBuffer frames=144 flags=0x0",
        "LoadLibraryExW path=" + SystemFolder() + "\\avrt.dll file=null flags=0x8",
        "GetProcAddress module=loaded name=AvSetMmThreadCharacteristicsW",
        "GetProcAddress module=loaded name=AvRevertMmThreadCharacteristics",
        "AvSetMmThreadCharacteristicsW task=\"Pro Audio\" index=0",
        "IAudioClient::Start ",
        "WaitForSingleObject handle=event milliseconds=2000",
        "IAudioRenderClient::GetBuffer frames=144 data=set",
        "IAudioRenderClient::ReleaseBuffer frames=144 flags=0x0",
        "WaitForSingleObject handle=event milliseconds=2000",
        "IAudioRenderClient::GetBuffer frames=144 data=set",
        "IAudioRenderClient::ReleaseBuffer frames=144 flags=0x0",
        "WaitForSingleObject handle=event milliseconds=2000",
        "IAudioRenderClient::GetBuffer frames=144 data=set",
        "CloseHandle handle=event",
        "AvRevertMmThreadCharacteristics task=registered",
        "FreeLibrary module=loaded",
        "IMMDeviceEnumerator::Release ",
        "IMMDevice::Release ",
        "IAudioClient::Release ",
        "IAudioRenderClient::Release ",
    };
    // Vector equality checks the order, the count and the exact arguments of every call.
    EXPECT_EQ(Transcript(*endpoint), expected);
    EXPECT_EQ(endpoint->OutstandingReferences(), 0);
}

// The platform's recipe after a not-aligned refusal: the aligned size from the refused client,
// which is then released, and a new client from the same device for the aligned period. On
// this endpoint, as on Vista, initialising the refused client again would lock the device.
TEST(StreamDriver, AlignsThePeriodOnANewlyActivatedClient) {
    EndpointConfig config = AligningEndpoint();
    // One event, so the pre-roll is the only buffer taken back before the removal.
    config.removalAfterEvents = 1;
    InstalledEndpoint endpoint(config);
    const PlayerRun run = RunPlayer();
    EXPECT_HR_EQ(run.result, AUDCLNT_E_DEVICE_INVALIDATED);
    // 160 frames at 48000 Hz are 0.0033333 s, printed to six places.
    EXPECT_EQ(run.output, "Initialized with buffer of 0.003333s");

    const std::string activate =
        "IMMDevice::Activate iid=IAudioClient context=0x17 parameters=null";
    // The refused client's GetBufferSize gives the aligned frame count, and that client is
    // released before the second Activate. The new Initialize uses 33333 as both duration and
    // period.
    const std::vector<std::string> expected{
        "IClassFactory::CreateInstance outer=null iid=IMMDeviceEnumerator",
        "IMMDeviceEnumerator::GetDefaultAudioEndpoint flow=0 role=0",
        activate,
        "IAudioClient::IsFormatSupported mode=1 tag=0xfffe channels=2 rate=48000 bits=16 "
        "align=4 bytesPerSecond=192000 cbSize=22 valid=16 mask=0x3 pcm closest=null",
        "IAudioClient::IsFormatSupported mode=1 " + kFormat24 + " closest=null",
        "IAudioClient::GetDevicePeriod default=null minimum=set",
        "IAudioClient::Initialize mode=1 flags=0x40000 duration=30000 period=30000 " + kFormat24 +
            " session=null",
        "IAudioClient::GetBufferSize frames=set",
        "IAudioClient::Release ",
        activate,
        "IAudioClient::Initialize mode=1 flags=0x40000 duration=33333 period=33333 " + kFormat24 +
            " session=null",
        "CreateEventW attributes=null manualReset=0 initialState=0 name=null",
        "IAudioClient::SetEventHandle event=set",
        "IAudioClient::GetBufferSize frames=set",
        "IAudioClient::GetService iid=IAudioRenderClient",
        "IAudioRenderClient::GetBuffer frames=160 data=set",
        "IAudioRenderClient::ReleaseBuffer frames=160 flags=0x0",
        "LoadLibraryExW path=" + SystemFolder() + "\\avrt.dll file=null flags=0x8",
        "GetProcAddress module=loaded name=AvSetMmThreadCharacteristicsW",
        "GetProcAddress module=loaded name=AvRevertMmThreadCharacteristics",
        "AvSetMmThreadCharacteristicsW task=\"Pro Audio\" index=0",
        "IAudioClient::Start ",
        "WaitForSingleObject handle=event milliseconds=2000",
        "IAudioRenderClient::GetBuffer frames=160 data=set",
        "CloseHandle handle=event",
        "AvRevertMmThreadCharacteristics task=registered",
        "FreeLibrary module=loaded",
        "IMMDeviceEnumerator::Release ",
        "IMMDevice::Release ",
        "IAudioClient::Release ",
        "IAudioRenderClient::Release ",
    };
    EXPECT_EQ(Transcript(*endpoint), expected);
    EXPECT_EQ(endpoint->OutstandingReferences(), 0);
}

// alignedPeriod is the 100-ns period expected on the second Initialize, derived from the aligned
// frame count at 48000 Hz.
struct AlignmentRow {
    const char* name;
    virtual_endpoint::SampleFormat accepted;
    UINT32 alignmentBytes;
    REFERENCE_TIME alignedPeriod;
    std::string expectedOutput;
};

void PrintTo(const AlignmentRow& row, std::ostream* out) { *out << row.name; }

class PeriodAlignment : public testing::TestWithParam<AlignmentRow> {};

TEST_P(PeriodAlignment, InitialisesTheNewClientWithThePeriodOfTheAlignedBuffer) {
    const AlignmentRow& row = GetParam();
    // Only the row's format is accepted, so the period is aligned for that frame size.
    EndpointConfig config = AligningEndpoint(row.alignmentBytes);
    config.acceptedFormats = {row.accepted};
    // Two events give enough of a run for the output and the Initialize calls to be recorded
    // before the removal ends it.
    config.removalAfterEvents = 2;
    InstalledEndpoint endpoint(config);

    const PlayerRun run = RunPlayer();

    EXPECT_HR_EQ(run.result, AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(run.output, row.expectedOutput);
    // Each Initialize reduces to "duration/period"; in this suite only Initialize calls are kept.
    std::vector<std::string> initializations;
    for (const auto& call : endpoint->Calls()) {
        if (call.method == "IAudioClient::Initialize") {
            initializations.push_back(Field(call.arguments, "duration") + "/" +
                                      Field(call.arguments, "period"));
        }
    }
    const std::string aligned = std::to_string(row.alignedPeriod);
    // The first Initialize always asks for the 3 ms minimum and the retry asks for the aligned
    // period, with duration and period equal in both.
    EXPECT_EQ(initializations, (std::vector<std::string>{"30000/30000", aligned + "/" + aligned}));
    EXPECT_EQ(Count(endpoint->CallNames(), "IMMDevice::Activate"), 2);
    EXPECT_EQ(endpoint->OutstandingReferences(), 0);
}

// The period is frames × 10,000,000 / 48000, so 160 frames give 33,333.33, and the expected value
// is 33333.
INSTANTIATE_TEST_SUITE_P(
    Endpoints, PeriodAlignment,
    testing::Values(
        // 144 frames of 4 bytes are 576 bytes; 160 frames are 640, five times 128.
        AlignmentRow{
            "SixteenBitTo160Frames", {16, 16}, 128, 33333, "Initialized with buffer of 0.003333s"},
        // Frames of 6 bytes align every 64 frames: 192 frames, 4 ms.
        AlignmentRow{"TwentyFourBitTo192Frames",
                     {24, 24},
                     128,
                     40000,
                     "Initialized with buffer of 0.004000s"},
        // Frames of 6 bytes in 448-byte units align every 224 frames: 46,666.67 units of
        // 100 ns, which only rounding to the nearest unit makes 46,667.
        AlignmentRow{"TwentyFourBitTo224FramesRoundsToTheNearestUnit",
                     {24, 24},
                     448,
                     46667,
                     "Initialized with buffer of 0.004667s"}),
    [](const testing::TestParamInfo<AlignmentRow>& param) { return param.param.name; });

TEST(StreamDriver, NoAcceptedFormatEndsWithFailAndNoMessage) {
    // The default config with its accepted formats cleared refuses both probes, so the player has
    // no format to initialise with.
    EndpointConfig refusing;
    refusing.acceptedFormats.clear();
    InstalledEndpoint endpoint(refusing);
    const PlayerRun run = RunPlayer();
    EXPECT_HR_EQ(run.result, E_FAIL);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(FinalReleases(endpoint->CallNames()), kOpened);
    // The format failure ends the run before Initialize, with the opened interfaces released.
    EXPECT_EQ(Count(endpoint->CallNames(), "IAudioClient::Initialize"), 0);
}

TEST(StreamDriver, FailedFormatAllocationEndsWithOutOfMemory) {
    InstalledEndpoint endpoint(TypicalEndpoint());
    SpiedAllocator allocator;
    ASSERT_TRUE(allocator.registered());
    // Fails the next allocation the spy sees. The run must end with E_OUTOFMEMORY, before any
    // message is printed, and the three opened interfaces released.
    allocator.spy().failNext = true;
    const PlayerRun run = RunPlayer();
    EXPECT_HR_EQ(run.result, E_OUTOFMEMORY);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(FinalReleases(endpoint->CallNames()), kOpened);
    EXPECT_EQ(endpoint->OutstandingReferences(), 0);
}

TEST(StreamDriver, MissingEventTimesOutAfterTheWaitLimitAndStopsOnce) {
    EndpointConfig config = TypicalEndpoint();
    // The endpoint signals four events and then no more, so the player's fifth wait runs into its
    // limit.
    config.eventLimit = 4;
    // The result of Stop is of no consequence.
    config.faults = {{"IAudioClient::Stop", 1, AUDCLNT_E_DEVICE_INVALIDATED}};
    InstalledEndpoint endpoint(config);
    ToneGenerator generator{};

    const PlayerRun run = RunPlayer(generator);

    // The Stop fault does not change the outcome: the time-out result is returned as it is.
    EXPECT_HR_EQ(run.result, kEventTimeoutResult);
    EXPECT_EQ(run.output, kThreeMsMessage);
    // Every wait is given the 2 s limit; the four events come, the fifth wait times out.
    std::vector<std::string> waits;
    for (const auto& call : endpoint->Calls()) {
        if (call.method == "WaitForSingleObject") {
            waits.push_back(call.arguments + " -> " + std::to_string(call.result));
        }
    }
    // 0 is WAIT_OBJECT_0 and 258 is WAIT_TIMEOUT.
    const std::string signalled = "handle=event milliseconds=2000 -> 0";
    EXPECT_EQ(waits, (std::vector<std::string>{signalled, signalled, signalled, signalled,
                                               "handle=event milliseconds=2000 -> 258"}));
    const std::vector<std::string> calls = endpoint->CallNames();
    EXPECT_EQ(Count(calls, "IAudioClient::Stop"), 1);
    // The time-out leaves no buffer lent, so each GetBuffer has its ReleaseBuffer.
    EXPECT_EQ(Count(calls, "IAudioRenderClient::ReleaseBuffer"), 5);  // pre-roll and 4 events
    EXPECT_EQ(FinalReleases(calls), kAll);
    EXPECT_EQ(endpoint->OutstandingReferences(), 0);
    EXPECT_FALSE(HandleIsOpen(endpoint->LastEventHandle()));
    // The generator outlives the stream and keeps its count.
    EXPECT_EQ(generator.framesGenerated, 5u * 144u);
    EXPECT_EQ(generator.sampleRate, 48000u);
    EXPECT_EQ(generator.channelCount, 2u);
    EXPECT_EQ(generator.bitsPerSample, 24u);
}

class CapturedStream : public testing::TestWithParam<virtual_endpoint::SampleFormat> {};

TEST_P(CapturedStream, CarriesTheToneWithoutGapOrRepeat) {
    EndpointConfig config = TypicalEndpoint();
    config.acceptedFormats = {GetParam()};
    // The 340 buffers are the pre-roll plus 339 events: 48,960 frames, about 1.02 s at 48000 Hz.
    config.removalAfterEvents = 340;  // a little over a second of 144-frame buffers
    InstalledEndpoint endpoint(config);

    const PlayerRun run = RunPlayer();
    ASSERT_HR_EQ(run.result, AUDCLNT_E_DEVICE_INVALIDATED);

    const std::vector<std::uint8_t> captured = endpoint->CapturedBytes();
    // Two channels times the container bits, so {32, 24} gives 8-byte frames.
    const std::size_t frameBytes = 2u * GetParam().bitsPerSample / 8;
    // The run must keep exactly the buffers taken back, 340 of 144 frames, with the buffer refused
    // at the removal adding nothing.
    ASSERT_EQ(captured.size(), 340u * 144u * frameBytes);
    // The bytes must equal the tone from its first frame, at that container width.
    EXPECT_TRUE(captured == tone_start::Bytes(340 * 144, 2, GetParam().bitsPerSample));
    // On demand the device waits for every buffer: it played each one once, in order.
    EXPECT_TRUE(endpoint->PlayedBytes() == captured);
    EXPECT_EQ(endpoint->Underruns().size(), 0u);
}

// {32, 24} puts 24 valid bits in a 32-bit container, which lets the test compare container width
// with valid bits.
INSTANTIATE_TEST_SUITE_P(Formats, CapturedStream,
                         testing::Values(virtual_endpoint::SampleFormat{16, 16},
                                         virtual_endpoint::SampleFormat{24, 24},
                                         virtual_endpoint::SampleFormat{32, 32},
                                         virtual_endpoint::SampleFormat{32, 24}));

}  // namespace
