#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture_devices.h"
#include "platform_call_recorder.h"
#include "virtual_endpoint/virtual_endpoint.h"

namespace {

using virtual_endpoint::CaptureConfig;
using virtual_endpoint::EndpointConfig;
using virtual_endpoint::Fault;
using virtual_endpoint::VirtualEndpoint;

constexpr std::uint64_t kPeriodFrames = 144;  // 3 ms at 48 kHz

// A digital input of `periods` periods of 24-bit stereo codes, each frame's left and right
// codes its index and its negation.
std::shared_ptr<const virtual_endpoint::CaptureInput> Input(std::uint64_t periods) {
    auto input = std::make_shared<virtual_endpoint::CaptureInput>();
    input->bitsPerSample = 24;
    for (std::uint64_t frame = 0; frame < periods * kPeriodFrames; ++frame) {
        for (const std::int32_t code :
             {static_cast<std::int32_t>(frame), -static_cast<std::int32_t>(frame)}) {
            for (int byte = 0; byte < 3; ++byte)
                input->bytes.push_back(static_cast<std::uint8_t>(code >> (8 * byte)));
        }
    }
    return input;
}

// An endpoint whose digital input hears four periods.
EndpointConfig WithInput(CaptureConfig capture = {}) {
    capture.input = Input(4);
    EndpointConfig config;
    config.capture = std::move(capture);
    return config;
}

// What one capture did: its opening, the packets it delivered and how it ended.
struct Listening {
    bool opened = false;
    std::string problem;  // of the opening, else of the end
    std::string warning;
    std::string description;
    std::vector<std::string> packets;  // "FRAMES first=CODE"
};

// Opens the capture device named `device` on the installed endpoint and reads up to `limit`
// packets or until it fails, then destroys the source; the kernel calls join the endpoint's log.
Listening Listen(VirtualEndpoint& endpoint, const std::string& device = "", int limit = 100) {
    Listening listening;
    const RecordedPlatformCalls recorded(&endpoint);
    std::unique_ptr<CaptureSource> source =
        OpenCaptureDevice(device, listening.problem, listening.warning);
    listening.opened = source != nullptr;
    if (!listening.opened) return listening;
    listening.description = source->Description();
    const std::uint32_t block = source->Format().blockAlign;
    while (static_cast<int>(listening.packets.size()) < limit) {
        CapturePacket packet;
        const CaptureStatus status = source->Next(packet, listening.problem);
        if (status == CaptureStatus::kFailed) break;
        if (status == CaptureStatus::kNothing) continue;
        std::string text = std::to_string(packet.frames);
        if (packet.bytes != nullptr && block >= 4) {
            // The left code of the packet's first frame, from the top 24 bits of its sample.
            std::int32_t sample = 0;
            std::memcpy(&sample, packet.bytes, 4);
            text += " first=" + std::to_string(sample >> 8);
        }
        listening.packets.push_back(text);
    }
    source.reset();
    return listening;
}

std::vector<std::string> Transcript(const VirtualEndpoint& endpoint) {
    std::vector<std::string> calls;
    for (const auto& call : endpoint.Calls()) calls.push_back(call.method + " " + call.arguments);
    return calls;
}

// How a capture ended: Stop, the releases of the objects it holds for its life (not the
// property stores it reads a name from), and the closing of its event, in order.
std::vector<std::string> Ending(const VirtualEndpoint& endpoint) {
    std::vector<std::string> ends;
    for (const std::string& name : endpoint.CallNames()) {
        if (name == "IAudioClient::Stop" || name == "CloseHandle") ends.push_back(name);
        if (name.size() > 9 && name.compare(name.size() - 9, 9, "::Release") == 0 &&
            name != "IPropertyStore::Release") {
            ends.push_back(name.substr(0, name.size() - 9));
        }
    }
    return ends;
}

const std::string kFormat32 =
    "tag=0xfffe channels=2 rate=48000 bits=32 align=8 bytesPerSecond=384000 cbSize=22 valid=32 "
    "mask=0x3 pcm";
const std::string kFormat24In32 =
    "tag=0xfffe channels=2 rate=48000 bits=32 align=8 bytesPerSecond=384000 cbSize=22 valid=24 "
    "mask=0x3 pcm";
const std::string kDeviceName = "Digital Input (Virtual Exclusive-Mode Endpoint)";
const std::string kGetBuffer =
    "IAudioCaptureClient::GetBuffer data=set frames=set flags=set position=null counter=null";
const std::string kRemoved =
    "IAudioCaptureClient::GetBuffer failed: 0x88890004 (the device was removed)";

// The widest format the device takes, exclusively, at its minimum period; each packet read
// whole and released whole; a removal ends the capture with the failing call, and the end
// releases everything in order, the event after the objects that signal it.
TEST(WasapiCapture, MakesTheCallsOfAnExclusiveEventDrivenCapture) {
    CaptureConfig capture;
    capture.removalAtFrame = 3 * kPeriodFrames;
    VirtualEndpoint endpoint(WithInput(capture));
    ASSERT_HRESULT_SUCCEEDED(endpoint.Install());
    const Listening listening = Listen(endpoint);

    EXPECT_TRUE(listening.opened);
    EXPECT_EQ(listening.warning, "");
    EXPECT_EQ(
        listening.description,
        "exclusive, event-driven, 24 valid bits in 32, 3 ms period (144 frames), " + kDeviceName);
    EXPECT_EQ(listening.packets, (std::vector<std::string>{"144 first=0", "144 first=144"}));
    EXPECT_EQ(listening.problem, kRemoved);
    const std::vector<std::string> expected{
        "IClassFactory::CreateInstance outer=null iid=IMMDeviceEnumerator",
        "IMMDeviceEnumerator::GetDefaultAudioEndpoint flow=1 role=0",
        "IMMDevice::OpenPropertyStore access=0x0",
        "IPropertyStore::Release ",
        "IMMDevice::Activate iid=IAudioClient context=0x17 parameters=null",
        "IAudioClient::IsFormatSupported mode=1 " + kFormat32 + " closest=null",
        "IAudioClient::IsFormatSupported mode=1 " + kFormat24In32 + " closest=null",
        "IAudioClient::GetDevicePeriod default=null minimum=set",
        "IAudioClient::Initialize mode=1 flags=0x40000 duration=30000 period=30000 " +
            kFormat24In32 + " session=null",
        "CreateEventW attributes=null manualReset=0 initialState=0 name=null",
        "IAudioClient::SetEventHandle event=set",
        "IAudioClient::GetBufferSize frames=set",
        "IAudioClient::GetService iid=IAudioCaptureClient",
        "LoadLibraryExW path=" + SystemFolder() + "\\avrt.dll file=null flags=0x8",
        "GetProcAddress module=loaded name=AvSetMmThreadCharacteristicsW",
        "GetProcAddress module=loaded name=AvRevertMmThreadCharacteristics",
        "AvSetMmThreadCharacteristicsW task=\"Pro Audio\" index=0",
        "IAudioClient::Start ",
        "WaitForSingleObject handle=event milliseconds=100",
        kGetBuffer,
        "IAudioCaptureClient::ReleaseBuffer frames=144",
        kGetBuffer,
        "IAudioCaptureClient::ReleaseBuffer frames=144",
        kGetBuffer,
        "IAudioClient::Stop ",
        "IAudioCaptureClient::Release ",
        "IAudioClient::Release ",
        "IMMDevice::Release ",
        "IMMDeviceEnumerator::Release ",
        "CloseHandle handle=event",
        "AvRevertMmThreadCharacteristics task=registered",
        "FreeLibrary module=loaded",
    };
    EXPECT_EQ(Transcript(endpoint), expected);
    EXPECT_EQ(endpoint.OutstandingReferences(), 0);
}

// A reading thread that the scheduler refuses, or a scheduler that cannot be loaded, still
// captures, at normal priority, and says so; only a registration made is reverted.
TEST(WasapiCapture, CapturesAtNormalPriorityWhereTheSchedulerIsRefused) {
    constexpr DWORD kInvalidTaskName = 1550;  // ERROR_INVALID_TASK_NAME
    const struct {
        const char* name;
        Fault fault;
        const char* warning;
    } rows[] = {
        {"refused",
         {"AvSetMmThreadCharacteristicsW", 1, HRESULT_FROM_WIN32(kInvalidTaskName)},
         "the capture runs at normal priority (AvSetMmThreadCharacteristicsW failed: 0x8007060e): "
         "on a busy machine it may miss buffers, each a capture glitch"},
        {"no library",
         {"LoadLibraryExW", 1, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
         "the capture runs at normal priority (the multimedia class scheduler (avrt.dll) cannot "
         "be loaded): on a busy machine it may miss buffers, each a capture glitch"},
    };
    for (const auto& row : rows) {
        EndpointConfig config = WithInput();
        config.faults = {row.fault};
        VirtualEndpoint endpoint(config);
        ASSERT_HRESULT_SUCCEEDED(endpoint.Install());
        const Listening listening = Listen(endpoint, "", 2);

        EXPECT_EQ(listening.warning, row.warning) << row.name;
        EXPECT_EQ(listening.packets, (std::vector<std::string>{"144 first=0", "144 first=144"}))
            << row.name;
        const std::vector<std::string> names = endpoint.CallNames();
        EXPECT_EQ(std::count(names.begin(), names.end(), "AvRevertMmThreadCharacteristics"), 0)
            << row.name;
        EXPECT_EQ(endpoint.OutstandingReferences(), 0) << row.name;
    }
}

// The calls of the clients' lives, up to the first packet, in order.
std::vector<std::string> ClientCalls(const VirtualEndpoint& endpoint) {
    std::vector<std::string> calls;
    for (const std::string& call : Transcript(endpoint)) {
        if (call.rfind("IAudioCaptureClient", 0) == 0) break;
        if (call.rfind("IMMDevice::Activate", 0) == 0 || call.rfind("IAudioClient::", 0) == 0) {
            calls.push_back(call.substr(0, call.find(" tag=")));
        }
    }
    return calls;
}

// The platform's recipe after a refusal as not aligned: the aligned size from the refused
// client, which goes before a new one is activated for the aligned period. On this device, as
// on Vista, initialising the refused client again would lock it.
TEST(WasapiCapture, AlignsThePeriodOnANewlyActivatedClient) {
    CaptureConfig capture;
    capture.alignmentBytes = 256;  // 144 frames of 8 bytes are not a multiple; 160 are
    capture.lockOnInitializeAfterFailure = true;
    VirtualEndpoint endpoint(WithInput(capture));
    ASSERT_HRESULT_SUCCEEDED(endpoint.Install());
    const Listening listening = Listen(endpoint, "", 2);

    EXPECT_EQ(listening.description,
              "exclusive, event-driven, 24 valid bits in 32, 3.3333 ms period (160 frames), " +
                  kDeviceName);
    EXPECT_EQ(listening.packets, (std::vector<std::string>{"160 first=0", "160 first=160"}));
    const std::vector<std::string> calls = ClientCalls(endpoint);
    const std::vector<std::string> retry(calls.begin() + 5, calls.begin() + 9);
    EXPECT_EQ(retry, (std::vector<std::string>{
                         "IAudioClient::GetBufferSize frames=set", "IAudioClient::Release ",
                         "IMMDevice::Activate iid=IAudioClient context=0x17 parameters=null",
                         "IAudioClient::Initialize mode=1 flags=0x40000 duration=33333 "
                         "period=33333"}));
    EXPECT_EQ(endpoint.OutstandingReferences(), 0);
}

// A device that refuses exclusive capture at Initialize is captured in shared mode, with the
// mix format, on a new client: the refused one is never initialised again.
TEST(WasapiCapture, CapturesSharedOnANewClientWhenExclusiveIsRefused) {
    EndpointConfig config = WithInput();
    config.faults = {{"IAudioClient::Initialize", 1, AUDCLNT_E_DEVICE_IN_USE}};
    VirtualEndpoint endpoint(config);
    ASSERT_HRESULT_SUCCEEDED(endpoint.Install());
    const Listening listening = Listen(endpoint, "", 1);

    EXPECT_EQ(listening.warning,
              "capturing in shared mode (the device refused exclusive capture "
              "(IAudioClient::Initialize: 0x8889000a)): shared capture passes through the "
              "system's processing, so a \"no\" may be the capture's fault");
    EXPECT_EQ(listening.description,
              "shared, event-driven, the mix format: 32-bit float, 2 channels at 48000 Hz, 10 ms "
              "period, " +
                  kDeviceName);
    const std::vector<std::string> calls = ClientCalls(endpoint);
    const std::vector<std::string> fallback(calls.begin() + 4, calls.begin() + 10);
    EXPECT_EQ(
        fallback,
        (std::vector<std::string>{
            "IAudioClient::Initialize mode=1 flags=0x40000 duration=30000 period=30000",
            "IAudioClient::Release ",
            "IMMDevice::Activate iid=IAudioClient context=0x17 parameters=null",
            "IAudioClient::GetMixFormat ", "IAudioClient::GetDevicePeriod default=set minimum=null",
            "IAudioClient::Initialize mode=0 flags=0x40000 duration=400000 period=0"}));
    EXPECT_EQ(endpoint.OutstandingReferences(), 0);
}

struct FailureRow {
    const char* name;
    std::vector<Fault> faults;
    bool opened;
    std::string problem;
    std::vector<std::string> ending;
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class CaptureFailures : public testing::TestWithParam<FailureRow> {};

// Each call failing: the capture says which call and its code, and releases what it held, in
// order.
TEST_P(CaptureFailures, EndWithTheFailingCallAndReleaseInOrder) {
    EndpointConfig config = WithInput();
    config.faults = GetParam().faults;
    VirtualEndpoint endpoint(config);
    ASSERT_HRESULT_SUCCEEDED(endpoint.Install());
    const Listening listening = Listen(endpoint);

    EXPECT_EQ(listening.opened, GetParam().opened);
    EXPECT_EQ(listening.problem, GetParam().problem);
    EXPECT_EQ(Ending(endpoint), GetParam().ending);
    EXPECT_EQ(endpoint.OutstandingReferences(), 0);
    EXPECT_TRUE(endpoint.UnfiredFaults().empty());
}

const std::vector<std::string> kOpened{"IAudioClient", "IMMDevice", "IMMDeviceEnumerator"};
const std::vector<std::string> kWithEvent{"IAudioClient", "IMMDevice", "IMMDeviceEnumerator",
                                          "CloseHandle"};

INSTANTIATE_TEST_SUITE_P(
    Steps, CaptureFailures,
    testing::Values(
        FailureRow{"EnumeratorNotCreated",
                   {{"IClassFactory::CreateInstance", 1, E_ACCESSDENIED}},
                   false,
                   "CoCreateInstance(MMDeviceEnumerator) failed: 0x80070005 (access denied)",
                   {}},
        FailureRow{"NoDefaultDevice",
                   {{"IMMDeviceEnumerator::GetDefaultAudioEndpoint", 1, E_NOTFOUND}},
                   false,
                   "IMMDeviceEnumerator::GetDefaultAudioEndpoint failed: 0x80070490 (there is no "
                   "such capture device)",
                   {"IMMDeviceEnumerator"}},
        FailureRow{"NotActivated",
                   {{"IMMDevice::Activate", 1, E_OUTOFMEMORY}},
                   false,
                   "IMMDevice::Activate failed: 0x8007000e (out of memory)",
                   {"IMMDevice", "IMMDeviceEnumerator"}},
        FailureRow{"NoDevicePeriod",
                   {{"IAudioClient::GetDevicePeriod", 1, AUDCLNT_E_DEVICE_INVALIDATED}},
                   false,
                   "IAudioClient::GetDevicePeriod failed: 0x88890004 (the device was removed)",
                   kOpened},
        // A device that is gone gets no shared stream either.
        FailureRow{"RemovedAtInitialize",
                   {{"IAudioClient::Initialize", 1, AUDCLNT_E_DEVICE_INVALIDATED}},
                   false,
                   "IAudioClient::Initialize failed: 0x88890004 (the device was removed)",
                   kOpened},
        FailureRow{"NoEvent",
                   {{"CreateEventW", 1, E_OUTOFMEMORY}},
                   false,
                   "CreateEventW failed: 0x8007000e (out of memory)",
                   kOpened},
        FailureRow{"EventNotAccepted",
                   {{"IAudioClient::SetEventHandle", 1, E_INVALIDARG}},
                   false,
                   "IAudioClient::SetEventHandle failed: 0x80070057",
                   kWithEvent},
        FailureRow{"NotStarted",
                   {{"IAudioClient::Start", 1, AUDCLNT_E_NOT_STOPPED}},
                   false,
                   "IAudioClient::Start failed: 0x88890005",
                   {"IAudioCaptureClient", "IAudioClient", "IMMDevice", "IMMDeviceEnumerator",
                    "CloseHandle"}},
        FailureRow{"PacketNotReleased",
                   {{"IAudioCaptureClient::ReleaseBuffer", 1, AUDCLNT_E_OUT_OF_ORDER}},
                   true,
                   "IAudioCaptureClient::ReleaseBuffer failed: 0x88890007",
                   {"IAudioClient::Stop", "IAudioCaptureClient", "IAudioClient", "IMMDevice",
                    "IMMDeviceEnumerator", "CloseHandle"}}),
    [](const testing::TestParamInfo<FailureRow>& param) { return param.param.name; });

}  // namespace
