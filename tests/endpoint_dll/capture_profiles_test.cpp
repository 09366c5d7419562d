// The capture device read as a listener reads it: the codes it delivers against the input
// file's in each format, its refusals, shared mode, and the loss of a late reader in real time
// (the other profiles' ends are seen through the endpoint DLL, in capture_device_test.sh). The
// expected samples come from the codes by plain integer arithmetic.

#include <gtest/gtest.h>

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
                                reinterpret_cast<void**>(&enumerator_));
        factory->Release();
        enumerator_->GetDefaultAudioEndpoint(eCapture, eConsole, &device_);
        device_->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&audio));
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~Listener() {
        if (capture != nullptr) capture->Release();
        audio->Release();
        device_->Release();
        enumerator_->Release();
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
    // Every packet there is, each on its event, until the event is not set, a call fails (its
    // result in last) or limit packets were read (on demand, each one read makes room for the
    // next).
    std::vector<Packet> Drain(std::size_t limit) {
        std::vector<Packet> packets;
        while (packets.size() < limit && WaitForSingleObject(event_, 0) == WAIT_OBJECT_0) {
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
    IMMDeviceEnumerator* enumerator_ = nullptr;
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
