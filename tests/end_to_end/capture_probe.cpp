// A listener for the tests alone: captures from the default capture device exclusively and
// event-driven, in 16-bit or 24-in-32, and writes what it read, packet by packet, as raw
// samples. It prints the device's friendly name, every packet flagged as a discontinuity with
// its device position, and how the capture ended. Usage:
//   capture_probe FRAMES OUT-FILE 16|24in32
// Exit status: 0 when FRAMES were read, 1 when the capture ended early, 2 when it did not start.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exclusive/exclusive_format.h"
#include "platform/audio_endpoint.h"

namespace {

// PKEY_Device_FriendlyName.
const PROPERTYKEY kFriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

// Prints nothing, and lets the capture go on, when the property store cannot be opened or the name
// is not a wide string; PropVariantClear frees whatever GetValue put in the variant.
void PrintName(IMMDevice* device) {
    IPropertyStore* store = nullptr;
    if (FAILED(device->OpenPropertyStore(STGM_READ, &store))) return;
    PROPVARIANT name;
    PropVariantInit(&name);
    if (SUCCEEDED(store->GetValue(kFriendlyName, &name)) && name.vt == VT_LPWSTR) {
        std::printf("device: %ls\n", name.pwszVal);
    }
    PropVariantClear(&name);
    store->Release();
}

// Prints the failed step with its HRESULT in hex and gives exit status 2, the "did not start"
// status; main returns it straight away.
int Fail(const char* step, HRESULT result) {
    std::printf("%s failed: 0x%08lx\n", step, static_cast<unsigned long>(result));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: capture_probe FRAMES OUT-FILE 16|24in32\n");
        return 2;
    }
    // strtoull gives 0 for text that is not a number, so the read loop is never entered, "read 0
    // frames" is printed and the exit status is 0.
    const unsigned long long wanted = std::strtoull(argv[1], nullptr, 10);
    // Any third argument other than exactly "16" selects 24-in-32: a 32-bit container with 24
    // valid bits.
    const bool sixteen = std::strcmp(argv[3], "16") == 0;
    const WAVEFORMATEXTENSIBLE format =
        MakeStreamFormat({sixteen ? WORD{16} : WORD{32}, sixteen ? WORD{16} : WORD{24}});
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 2;

    CoInitialize(nullptr);
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* audio = nullptr;
    IAudioCaptureClient* capture = nullptr;
    // An auto-reset event, created unsignalled: each successful wait consumes one signal from the
    // audio client.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    int status = 0;
    HRESULT result =
        CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                         reinterpret_cast<void**>(&enumerator));
    if (FAILED(result)) return Fail("CoCreateInstance", result);
    result = enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device);
    if (FAILED(result)) return Fail("GetDefaultAudioEndpoint", result);
    PrintName(device);
    result =
        device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&audio));
    if (FAILED(result)) return Fail("Activate", result);
    // The first argument of GetDevicePeriod is null, so this takes the device's minimum period.
    // Event-driven exclusive mode needs the buffer duration equal to the periodicity, so the same
    // value is passed for both.
    REFERENCE_TIME period = 0;
    audio->GetDevicePeriod(nullptr, &period);
    result = audio->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                               period, period, &format.Format, nullptr);
    if (FAILED(result)) return Fail("Initialize", result);
    audio->SetEventHandle(event);
    audio->GetService(IID_IAudioCaptureClient, reinterpret_cast<void**>(&capture));
    result = audio->Start();
    if (FAILED(result)) return Fail("Start", result);

    unsigned long long frames = 0;
    while (frames < wanted && status == 0) {
        // A timeout and a failed wait both end the capture with status 1, so a stalled device
        // cannot hang the probe.
        if (WaitForSingleObject(event, 2000) != WAIT_OBJECT_0) {
            std::printf("no event for 2 s after %llu frames\n", frames);
            status = 1;
            break;
        }
        // One event can cover several packets, so every packet waiting is drained before waiting
        // again.
        for (;;) {
            BYTE* data = nullptr;
            UINT32 count = 0;
            DWORD flags = 0;
            UINT64 position = 0;
            result = capture->GetBuffer(&data, &count, &flags, &position, nullptr);
            // AUDCLNT_S_BUFFER_EMPTY is a success code, so it has to be tested before FAILED or
            // the empty buffer would go unnoticed.
            if (result == AUDCLNT_S_BUFFER_EMPTY) break;
            if (FAILED(result)) {
                std::printf("GetBuffer failed after %llu frames: 0x%08lx\n", frames,
                            static_cast<unsigned long>(result));
                status = 1;
                break;
            }
            // A discontinuity is only reported; the packet's samples are still written.
            if ((flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0) {
                std::printf("discontinuity at position %llu after %llu frames\n",
                            static_cast<unsigned long long>(position), frames);
            }
            // Writes count frames of nBlockAlign bytes each, with no header, so the file holds
            // whole frames only.
            std::fwrite(data, format.Format.nBlockAlign, count, out);
            frames += count;
            capture->ReleaseBuffer(count);
            // The packet that crosses FRAMES is written whole, so the file can hold more than
            // FRAMES frames.
            if (frames >= wanted) break;
        }
    }
    // Also reached after a timeout or a GetBuffer failure, so the count shows how far the capture
    // got.
    std::printf("read %llu frames\n", frames);
    audio->Stop();
    capture->Release();
    audio->Release();
    device->Release();
    enumerator->Release();
    CloseHandle(event);
    std::fclose(out);
    CoUninitialize();
    return status;
}
