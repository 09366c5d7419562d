// The capture device of each capture profile, read as a listener reads it: the codes it
// delivers against the input file's, its flags and device positions, its removal, its silence,
// and its refusals. The expected samples come from the codes by plain integer arithmetic.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture_profiles.h"
#include "exclusive/exclusive_format.h"

namespace {

using virtual_endpoint::CaptureConfig;
using virtual_endpoint::Pacing;

constexpr UINT32 kPeriodFrames = 144;  // 3 ms at 48 kHz
constexpr REFERENCE_TIME kPeriod = 30000;

// The input's code for one sample: every bit pattern of its width comes up, negative ones too.
std::int32_t Code(std::uint64_t frame, unsigned channel, unsigned bits) {
    const std::uint64_t span = std::uint64_t{1} << bits;
    const std::uint64_t raw = (frame * 2654435761u + channel * 40503u) % span;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(raw) -
                                     static_cast<std::int64_t>(span / 2));
}

// A plain PCM WAV file of frames stereo frames of Code's values, written byte by byte.
std::string WriteInput(const char* name, unsigned bits, std::uint64_t frames) {
    const std::string path = std::string("capture-input-") + name + ".wav";
    const unsigned bytes = bits / 8;
    const auto dataSize = static_cast<std::uint32_t>(frames * 2 * bytes);
    std::vector<std::uint8_t> file;
    auto put = [&](std::uint32_t value, unsigned size) {
        for (unsigned i = 0; i < size; ++i)
            file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto tag = [&](const char* text) { file.insert(file.end(), text, text + 4); };
    tag("RIFF");
    put(36 + dataSize, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(48000, 4);
    put(48000 * 2 * bytes, 4);
    put(2 * bytes, 2);
    put(bits, 2);
    tag("data");
    put(dataSize, 4);
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        for (unsigned channel = 0; channel < 2; ++channel) {
            put(static_cast<std::uint32_t>(Code(frame, channel, bits)), bytes);
        }
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return path;
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    return path;
}

CaptureConfig Profile(const char* name, unsigned inputBits, std::uint64_t inputFrames,
                      Pacing pacing = Pacing::kOnDemand) {
    CaptureConfig config = *endpoint_dll::FindCaptureProfile(name, pacing);
    std::string error;
    auto input =
        virtual_endpoint::ReadCaptureInput(WriteInput(name, inputBits, inputFrames), 2, error);
    EXPECT_TRUE(input.has_value()) << error;
    if (input) config.input = std::make_shared<const virtual_endpoint::CaptureInput>(*input);
    return config;
}

struct Packet {
    UINT64 position;
    DWORD flags;
    std::vector<std::uint8_t> bytes;
};

// A listener on the default capture device of an endpoint with the given capture device.
class Listener {
  public:
    explicit Listener(CaptureConfig input) : endpoint_(WithCapture(std::move(input))) {
        IClassFactory* factory = nullptr;
        endpoint_.GetClassObject(IID_IClassFactory, reinterpret_cast<void**>(&factory));
        factory->CreateInstance(nullptr, IID_IMMDeviceEnumerator,
                                reinterpret_cast<void**>(&enumerator));
        factory->Release();
        enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device_);
        device_->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&audio));
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~Listener() {
        if (capture != nullptr) capture->Release();
        audio->Release();
        device_->Release();
        enumerator->Release();
        CloseHandle(event_);
    }
    // Initialised in mode with format (exclusive: one period of 3 ms), event set, capture
    // service obtained, started.
    HRESULT Start(const WAVEFORMATEX* format,
                  AUDCLNT_SHAREMODE mode = AUDCLNT_SHAREMODE_EXCLUSIVE) {
        const REFERENCE_TIME period = mode == AUDCLNT_SHAREMODE_EXCLUSIVE ? kPeriod : 0;
        HRESULT result = audio->Initialize(mode, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, period, period,
                                           format, nullptr);
        if (SUCCEEDED(result)) result = audio->SetEventHandle(event_);
        if (SUCCEEDED(result)) {
            result = audio->GetService(IID_IAudioCaptureClient, reinterpret_cast<void**>(&capture));
        }
        if (SUCCEEDED(result)) result = audio->Start();
        return result;
    }
    // Every packet there is, each on its event, until the event does not come within wait
    // milliseconds, a call fails (its result in last) or limit packets were read (on demand,
    // each one read makes room for the next).
    std::vector<Packet> Drain(std::size_t limit, DWORD wait = 0) {
        std::vector<Packet> packets;
        while (packets.size() < limit && WaitForSingleObject(event_, wait) == WAIT_OBJECT_0) {
            while (packets.size() < limit) {
                BYTE* data = nullptr;
                UINT32 frames = 0;
                DWORD flags = 0;
                UINT64 position = 0;
                last = capture->GetBuffer(&data, &frames, &flags, &position, nullptr);
                if (last != S_OK) break;
                const UINT32 bytes = frames * blockAlign;
                packets.push_back({position, flags, std::vector<std::uint8_t>(data, data + bytes)});
                last = capture->ReleaseBuffer(frames);
                if (last != S_OK) return packets;
            }
            if (FAILED(last)) return packets;
        }
        return packets;
    }

    IMMDeviceEnumerator* enumerator = nullptr;
    IAudioClient* audio = nullptr;
    IAudioCaptureClient* capture = nullptr;
    UINT32 blockAlign = 8;
    HRESULT last = S_OK;

  private:
    static virtual_endpoint::EndpointConfig WithCapture(CaptureConfig device) {
        virtual_endpoint::EndpointConfig config;
        config.capture = std::move(device);
        return config;
    }
    virtual_endpoint::VirtualEndpoint endpoint_;
    IMMDevice* device_ = nullptr;
    HANDLE event_ = nullptr;
};

// The sample of a stream of container bits (valid bits in its top ones) for an input code.
std::vector<std::uint8_t> Expected(std::uint64_t firstFrame, UINT32 frames, unsigned inputBits,
                                   std::uint64_t inputFrames, unsigned container) {
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t frame = firstFrame; frame < firstFrame + frames; ++frame) {
        for (unsigned channel = 0; channel < 2; ++channel) {
            const std::int64_t code = frame < inputFrames ? Code(frame, channel, inputBits) : 0;
            const auto value =
                static_cast<std::uint32_t>(code * (std::int64_t{1} << (container - inputBits)));
            for (unsigned i = 0; i < container / 8; ++i) {
                bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }
        }
    }
    return bytes;
}

struct ExactRow {
    const char* name;
    unsigned inputBits;
    ExclusiveFormatCandidate format;
};
void PrintTo(const ExactRow& row, std::ostream* out) { *out << row.name; }

class FastPace : public testing::TestWithParam<ExactRow> {};

// Every code arrives shifted into place, in order, and silence follows the input's end.
TEST_P(FastPace, DeliversTheInputsCodesExactlyThenSilence) {
    const ExactRow& row = GetParam();
    constexpr std::uint64_t kInputFrames = 1000;  // ends inside the seventh period
    Listener listener(Profile("digital-input", row.inputBits, kInputFrames));
    const StreamFormat format = MakeStreamFormat(row.format);
    listener.blockAlign = format.Format.nBlockAlign;
    ASSERT_EQ(listener.Start(&format.Format), S_OK);
    const std::vector<Packet> packets = listener.Drain(10);
    ASSERT_EQ(packets.size(), 10u) << std::hex << listener.last;
    for (std::size_t index = 0; index < packets.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(packets[index].position, index * kPeriodFrames);
        EXPECT_EQ(packets[index].flags, 0u);
        EXPECT_EQ(packets[index].bytes,
                  Expected(index * kPeriodFrames, kPeriodFrames, row.inputBits, kInputFrames,
                           row.format.bitsPerSample));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FastPace,
                         testing::Values(ExactRow{"Codes24In24In32", 24, {32, 24}},
                                         ExactRow{"Codes16In16", 16, {16, 16}},
                                         ExactRow{"Codes16In24In32", 16, {32, 24}}),
                         [](const testing::TestParamInfo<ExactRow>& param) {
                             return param.param.name;
                         });

// 24-bit codes do not go into 16-bit samples: the device refuses the format rather than
// truncate them.
TEST(DigitalInput, RefusesAFormatNarrowerThanItsInput) {
    Listener listener(Profile("digital-input", 24, 10));
    const StreamFormat format = MakeStreamFormat({16, 16});
    EXPECT_EQ(
        listener.audio->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &format.Format, nullptr),
        AUDCLNT_E_UNSUPPORTED_FORMAT);
    EXPECT_EQ(listener.Start(&format.Format), AUDCLNT_E_UNSUPPORTED_FORMAT);
}

// Frame 48000 lies in the period from 47952: those 144 frames are lost, and the next packet
// says so and begins where the input is, one period on.
TEST(DiscontinuityProfile, LosesThePeriodHoldingItsFrameAndFlagsTheNext) {
    constexpr std::uint64_t kInputFrames = 48500;
    Listener listener(Profile("discontinuity", 24, kInputFrames));
    const StreamFormat format = MakeStreamFormat({32, 24});
    ASSERT_EQ(listener.Start(&format.Format), S_OK);
    const std::vector<Packet> packets = listener.Drain(340);
    ASSERT_EQ(packets.size(), 340u) << std::hex << listener.last;
    std::vector<UINT64> flagged;
    for (std::size_t index = 1; index < packets.size(); ++index) {
        const Packet& packet = packets[index];
        const bool jumped = packet.position != packets[index - 1].position + kPeriodFrames;
        if (packet.flags != 0 || jumped) flagged.push_back(packet.position);
        ASSERT_EQ(packet.flags != 0, jumped) << packet.position;
        ASSERT_EQ(packet.bytes, Expected(packet.position, kPeriodFrames, 24, kInputFrames, 32));
    }
    EXPECT_EQ(flagged, std::vector<UINT64>{48096});
    EXPECT_EQ(packets[333].flags, DWORD{AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY});
}

// Removed at the period end after the one that holds frame 96000, when it has captured 96048
// frames: the listener has read all but the last buffer filled (95904 frames), every call on it
// answers so from then on, and the enumerator no longer finds it; the render device is still
// there.
TEST(RemovedProfile, AnswersInvalidatedFromItsFrameOn) {
    Listener listener(Profile("removed", 24, 100));
    const StreamFormat format = MakeStreamFormat({32, 24});
    ASSERT_EQ(listener.Start(&format.Format), S_OK);
    EXPECT_EQ(listener.Drain(1000).size() * kPeriodFrames, 95904u);
    EXPECT_EQ(listener.last, AUDCLNT_E_DEVICE_INVALIDATED);
    UINT32 padding = 0;
    EXPECT_EQ(listener.audio->GetCurrentPadding(&padding), AUDCLNT_E_DEVICE_INVALIDATED);
    IMMDevice* device = nullptr;
    EXPECT_EQ(listener.enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device),
              E_NOTFOUND);
    EXPECT_EQ(listener.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device), S_OK);
    if (device != nullptr) device->Release();
}

// The period that holds frame 96000 is its last: no event comes after it, and the buffer stays
// empty.
TEST(NoEventsProfile, GoesQuietAtItsFrame) {
    Listener listener(Profile("no-events", 24, 100));
    const StreamFormat format = MakeStreamFormat({32, 24});
    ASSERT_EQ(listener.Start(&format.Format), S_OK);
    EXPECT_EQ(listener.Drain(1000, 100).size() * kPeriodFrames, 96048u);
    EXPECT_EQ(listener.last, AUDCLNT_S_BUFFER_EMPTY);
    BYTE* data = nullptr;
    UINT32 count = 1;
    DWORD flags = 0;
    EXPECT_EQ(listener.capture->GetBuffer(&data, &count, &flags, nullptr, nullptr),
              AUDCLNT_S_BUFFER_EMPTY);
    EXPECT_EQ(count, 0u);
}

// Exclusive mode refused as with exclusive control disabled; shared mode delivers the mix
// format, each 24-bit code as code / 2^23 exactly.
TEST(SharedOnlyProfile, RefusesExclusiveModeAndSharesTheMix) {
    constexpr std::uint64_t kInputFrames = 2000;
    Listener listener(Profile("shared-only", 24, kInputFrames));
    const StreamFormat exclusive = MakeStreamFormat({32, 24});
    EXPECT_EQ(
        listener.audio->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &exclusive.Format, nullptr),
        AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED);
    EXPECT_EQ(listener.Start(&exclusive.Format), AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED);

    WAVEFORMATEX* mix = nullptr;
    ASSERT_EQ(listener.audio->GetMixFormat(&mix), S_OK);
    listener.blockAlign = mix->nBlockAlign;
    ASSERT_EQ(listener.Start(mix, AUDCLNT_SHAREMODE_SHARED), S_OK);
    CoTaskMemFree(mix);
    const std::vector<Packet> packets = listener.Drain(10);
    ASSERT_EQ(packets.size(), 10u);
    std::uint64_t frame = 0;
    for (const Packet& packet : packets) {
        ASSERT_EQ(packet.position, frame);
        for (std::size_t offset = 0; offset < packet.bytes.size(); offset += 8, ++frame) {
            for (unsigned channel = 0; channel < 2; ++channel) {
                float value;
                std::memcpy(&value, packet.bytes.data() + offset + 4 * channel, sizeof value);
                const double code = frame < kInputFrames ? Code(frame, channel, 24) : 0;
                ASSERT_EQ(value, code / 8388608.0) << frame;
            }
        }
    }
}

// In real time a listener that reads late loses the oldest buffers: its first packet says so,
// and its position is past the frames lost.
TEST(RealTimePace, ALateReaderLosesBuffersAndIsTold) {
    Listener listener(Profile("digital-input", 24, 48000, Pacing::kRealTime));
    const StreamFormat format = MakeStreamFormat({32, 24});
    ASSERT_EQ(listener.Start(&format.Format), S_OK);
    Sleep(60);  // 20 periods: the device has filled both buffers many times over
    const std::vector<Packet> packets = listener.Drain(1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets.front().flags, DWORD{AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY});
    EXPECT_GT(packets.front().position, kPeriodFrames);
    EXPECT_EQ(packets.front().bytes,
              Expected(packets.front().position, kPeriodFrames, 24, 48000, 32));
    listener.audio->Stop();
}

}  // namespace

namespace {

// The loop: a render client plays a counting pattern in real time while a capture client of
// the same endpoint listens; after the silence before the render device began, the capture
// holds exactly the frames the render device played, in order.
TEST(Loopback, HearsWhatTheRenderDevicePlays) {
    virtual_endpoint::EndpointConfig config = virtual_endpoint::RealTimeEndpoint(0.3);
    config.loopback = true;
    config.capture = *endpoint_dll::FindCaptureProfile("digital-input", Pacing::kRealTime);
    config.capture->loopback = true;
    virtual_endpoint::VirtualEndpoint endpoint(config);
    IClassFactory* factory = nullptr;
    IMMDeviceEnumerator* enumerator = nullptr;
    ASSERT_EQ(endpoint.GetClassObject(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    factory->CreateInstance(nullptr, IID_IMMDeviceEnumerator,
                            reinterpret_cast<void**>(&enumerator));
    factory->Release();
    IMMDevice* devices[2] = {};
    IAudioClient* clients[2] = {};
    HANDLE events[2] = {};
    const StreamFormat formats[2] = {MakeStreamFormat({24, 24}), MakeStreamFormat({32, 24})};
    for (int side = 0; side < 2; ++side) {
        enumerator->GetDefaultAudioEndpoint(side == 0 ? eRender : eCapture, eConsole,
                                            &devices[side]);
        devices[side]->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(&clients[side]));
        ASSERT_EQ(clients[side]->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE,
                                            AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kPeriod, kPeriod,
                                            &formats[side].Format, nullptr),
                  S_OK);
        events[side] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        clients[side]->SetEventHandle(events[side]);
    }
    IAudioRenderClient* render = nullptr;
    IAudioCaptureClient* capture = nullptr;
    clients[0]->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&render));
    clients[1]->GetService(IID_IAudioCaptureClient, reinterpret_cast<void**>(&capture));

    std::uint32_t written = 0;
    const auto refill = [&] {  // 144 frames of 24-bit codes counting up, left and right
        BYTE* data = nullptr;
        if (render->GetBuffer(kPeriodFrames, &data) != S_OK) return;
        for (UINT32 sample = 0; sample < 2 * kPeriodFrames; ++sample, ++written) {
            const std::uint32_t code = (written + 1) & 0x7fffff;
            for (int byte = 0; byte < 3; ++byte) *data++ = static_cast<BYTE>(code >> (8 * byte));
        }
        render->ReleaseBuffer(kPeriodFrames, 0);
    };
    std::vector<std::uint8_t> heard;  // as 24-bit samples, the codes of the 24-in-32 packets
    DWORD flagsSeen = 0;
    ASSERT_EQ(clients[1]->Start(), S_OK);
    refill();
    ASSERT_EQ(clients[0]->Start(), S_OK);
    // Until neither event has come for 50 ms: the render stream ends after 0.3 s, and the loop
    // then carries silence.
    for (DWORD woke; (woke = WaitForMultipleObjects(2, events, FALSE, 50)) != WAIT_TIMEOUT;) {
        if (woke == WAIT_OBJECT_0) refill();
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        while (capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr) == S_OK) {
            flagsSeen |= flags;
            for (UINT32 sample = 0; sample < 2 * frames; ++sample) {
                heard.insert(heard.end(), data + 4 * sample + 1, data + 4 * sample + 4);
            }
            capture->ReleaseBuffer(frames);
        }
        if (heard.size() > 6 * 48000) break;  // 1 s: the render stream ended long before
    }
    clients[0]->Stop();
    clients[1]->Stop();
    const std::vector<std::uint8_t> played = endpoint.PlayedBytes();
    const auto first =
        std::find_if(heard.begin(), heard.end(), [](std::uint8_t b) { return b != 0; });
    ASSERT_NE(first, heard.end());
    const auto start = static_cast<std::size_t>(first - heard.begin()) / 6 * 6;
    ASSERT_GE(heard.size() - start, played.size());
    EXPECT_EQ(flagsSeen, 0u);
    const auto differ = std::mismatch(played.begin(), played.end(),
                                      heard.begin() + static_cast<std::ptrdiff_t>(start));
    EXPECT_EQ(differ.first, played.end())
        << "the loop's frame " << (differ.first - played.begin()) / 6 << " of " << played.size() / 6
        << " differs from what was played";
    EXPECT_GT(played.size(), 6u * 48000 / 5);  // at least 0.2 s of it

    render->Release();
    capture->Release();
    for (int side = 0; side < 2; ++side) {
        clients[side]->Release();
        devices[side]->Release();
        CloseHandle(events[side]);
    }
    enumerator->Release();
}

}  // namespace
