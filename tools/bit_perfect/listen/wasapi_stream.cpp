#include "wasapi_stream.h"

#include <cstring>

#include "wasapi_failure.h"
#include "wasapi_format.h"

namespace {

constexpr double kUnitsPerSecond = 10000000.0;  // durations count 100-ns units
// A shared stream's buffer, 40 ms: four of the engine's usual 10 ms periods, so that a late
// wake-up loses nothing. No longer: an engine on ALSA (Wine's) reads up to a whole buffer from
// its device at once, and ALSA's file plugin fails a read longer than its own buffer, which
// Wine makes four periods long.
constexpr REFERENCE_TIME kSharedBufferDuration = 400000;

// A failing call, or an exclusive Initialize that the device refused.
struct Outcome {
    HRESULT result = S_OK;
    const char* call = "";
};

Outcome Called(const char* call, HRESULT result) { return {result, call}; }

HRESULT ActivateClient(WasapiObjects& objects) {
    return objects.device->Activate(wasapi::kAudioClientInterface, CLSCTX_ALL, nullptr,
                                    reinterpret_cast<void**>(&objects.audioClient));
}

HRESULT InitializeExclusive(IAudioClient* client, REFERENCE_TIME period,
                            const WAVEFORMATEXTENSIBLE& format) {
    return client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                              period, period, &format.Format, nullptr);
}

// The period that lasts exactly frameCount frames, rounded to the nearest 100-ns unit.
REFERENCE_TIME PeriodOfFrames(DWORD framesPerSecond, UINT32 frameCount) {
    return static_cast<REFERENCE_TIME>(kUnitsPerSecond / framesPerSecond * frameCount + 0.5);
}

// The recipe IAudioClient::Initialize documents for AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED, in its
// order. The refused client is never initialised again: on Vista and Windows 7 that locks the
// device until the audio service restarts.
Outcome AlignOnNewClient(WasapiObjects& objects, const WAVEFORMATEXTENSIBLE& format,
                         REFERENCE_TIME& period) {
    // 1. The aligned buffer size, from the refused client.
    UINT32 alignedFrames = 0;
    HRESULT result = objects.audioClient->GetBufferSize(&alignedFrames);
    if (FAILED(result)) return Called("IAudioClient::GetBufferSize", result);
    period = PeriodOfFrames(format.Format.nSamplesPerSec, alignedFrames);
    // 2. Release the refused client.
    objects.audioClient->Release();
    objects.audioClient = nullptr;
    // 3. Activate a new one from the same device.
    result = ActivateClient(objects);
    if (FAILED(result)) return Called("IMMDevice::Activate", result);
    // 4. Initialise it with the aligned period as duration and periodicity.
    return Called("IAudioClient::Initialize",
                  InitializeExclusive(objects.audioClient, period, format));
}

// The first candidate the client accepts for exclusive use with exactly S_OK.
bool FindExclusiveFormat(IAudioClient* client, WAVEFORMATEXTENSIBLE& format) {
    for (const CaptureFormatCandidate& candidate : kCaptureFormatCandidates) {
        format = MakeCaptureFormat(candidate);
        if (client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &format.Format, nullptr) ==
            S_OK) {
            return true;
        }
    }
    return false;
}

// Exclusive capture, if the device gives it: S_OK with `stream` filled; the refusal of an
// Initialize (the caller may go shared); or another call's failure.
Outcome TryExclusive(WasapiObjects& objects, CaptureStream& stream, bool& formatFound) {
    WAVEFORMATEXTENSIBLE format;
    formatFound = FindExclusiveFormat(objects.audioClient, format);
    if (!formatFound) return {};
    HRESULT result = objects.audioClient->GetDevicePeriod(nullptr, &stream.period);
    if (FAILED(result)) return Called("IAudioClient::GetDevicePeriod", result);
    Outcome outcome = Called("IAudioClient::Initialize",
                             InitializeExclusive(objects.audioClient, stream.period, format));
    if (outcome.result == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
        outcome = AlignOnNewClient(objects, format, stream.period);  // the only retry
    }
    if (SUCCEEDED(outcome.result)) {
        stream.exclusive = true;
        const BYTE* bytes = reinterpret_cast<const BYTE*>(&format);
        stream.format.assign(bytes, bytes + sizeof format);
    }
    return outcome;
}

Outcome InitializeShared(WasapiObjects& objects, CaptureStream& stream) {
    WAVEFORMATEX* mix = nullptr;
    HRESULT result = objects.audioClient->GetMixFormat(&mix);
    if (FAILED(result)) return Called("IAudioClient::GetMixFormat", result);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(mix);
    stream.format.assign(bytes, bytes + sizeof(WAVEFORMATEX) + mix->cbSize);
    CoTaskMemFree(mix);
    result = objects.audioClient->GetDevicePeriod(&stream.period, nullptr);
    if (FAILED(result)) return Called("IAudioClient::GetDevicePeriod", result);
    return Called(
        "IAudioClient::Initialize",
        objects.audioClient->Initialize(
            AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kSharedBufferDuration, 0,
            reinterpret_cast<const WAVEFORMATEX*>(stream.format.data()), nullptr));
}

// Exclusive where the device gives it, else shared; a failure here ends the capture.
Outcome InitializeStream(WasapiObjects& objects, CaptureStream& stream) {
    HRESULT result = ActivateClient(objects);
    if (FAILED(result)) return Called("IMMDevice::Activate", result);
    bool formatFound = false;
    const Outcome exclusive = TryExclusive(objects, stream, formatFound);
    if (!formatFound) {
        stream.sharedBecause = "the device takes none of the exclusive formats offered";
    } else if (SUCCEEDED(exclusive.result)) {
        return exclusive;
    } else if (std::strcmp(exclusive.call, "IAudioClient::Initialize") != 0 ||
               exclusive.result == AUDCLNT_E_DEVICE_INVALIDATED) {
        return exclusive;
    } else {
        stream.sharedBecause = "the device refused exclusive capture (IAudioClient::Initialize: " +
                               HexCode(exclusive.result) + ")";
        // A client whose exclusive Initialize failed is never initialised again (see above).
        objects.audioClient->Release();
        objects.audioClient = nullptr;
        result = ActivateClient(objects);
        if (FAILED(result)) return Called("IMMDevice::Activate", result);
    }
    return InitializeShared(objects, stream);
}

// The reading thread joins the "Pro Audio" class, as the player's does: Windows then runs it
// ahead of ordinary threads, and a 3 ms capture is read within its two buffers on a busy
// machine. avrt.dll is loaded by its full path (see multimedia_scheduler.h).
void JoinProAudio(WasapiObjects& objects, CaptureStream& stream) {
    if (!LoadMultimediaScheduler(objects.scheduler)) {
        stream.unscheduledBecause = "the multimedia class scheduler (avrt.dll) cannot be loaded";
        return;
    }
    DWORD taskIndex = 0;
    objects.schedulerTask =
        objects.scheduler.AvSetMmThreadCharacteristicsW(L"Pro Audio", &taskIndex);
    if (objects.schedulerTask == nullptr) {
        stream.unscheduledBecause =
            FailedCall("AvSetMmThreadCharacteristicsW", HRESULT_FROM_WIN32(GetLastError()));
    }
}

}  // namespace

bool StartCaptureStream(WasapiObjects& objects, CaptureStream& stream, std::string& problem) {
    Outcome outcome = InitializeStream(objects, stream);
    if (SUCCEEDED(outcome.result)) {
        objects.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (objects.event == nullptr) {
            outcome = Called("CreateEventW", HRESULT_FROM_WIN32(GetLastError()));
        }
    }
    if (SUCCEEDED(outcome.result)) {
        outcome = Called("IAudioClient::SetEventHandle",
                         objects.audioClient->SetEventHandle(objects.event));
    }
    if (SUCCEEDED(outcome.result)) {
        outcome = Called("IAudioClient::GetBufferSize",
                         objects.audioClient->GetBufferSize(&stream.bufferFrames));
    }
    if (SUCCEEDED(outcome.result)) {
        outcome = Called(
            "IAudioClient::GetService",
            objects.audioClient->GetService(wasapi::kCaptureClientInterface,
                                            reinterpret_cast<void**>(&objects.captureClient)));
    }
    if (SUCCEEDED(outcome.result)) {
        JoinProAudio(objects, stream);
        outcome = Called("IAudioClient::Start", objects.audioClient->Start());
        objects.started = SUCCEEDED(outcome.result);
    }
    if (FAILED(outcome.result)) problem = FailedCall(outcome.call, outcome.result);
    return SUCCEEDED(outcome.result);
}
