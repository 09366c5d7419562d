#pragma once

#include "platform/multimedia_scheduler.h"
#include "wasapi_api.h"

// Everything a WASAPI capture holds, as it is obtained: the component runtime on this thread,
// the enumerator, the device, its audio client, the event, the capture service, this thread's
// place in the "Pro Audio" scheduling class, and whether the stream runs. Destroying it releases
// whatever it holds, in the one order ReleaseInOrder writes out, on every path: a half-opened
// capture as well as a running one.
struct WasapiObjects {
    bool comInitialized = false;  // CoInitializeEx succeeded here: CoUninitialize balances it
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* audioClient = nullptr;
    HANDLE event = nullptr;
    IAudioCaptureClient* captureClient = nullptr;
    MultimediaScheduler scheduler;
    HANDLE schedulerTask = nullptr;  // this thread's registration
    bool started = false;

    WasapiObjects() = default;
    WasapiObjects(const WasapiObjects&) = delete;
    WasapiObjects& operator=(const WasapiObjects&) = delete;
    ~WasapiObjects() { ReleaseInOrder(); }

    // Stop, the capture client, the audio client, the device, the enumerator, the event, the
    // scheduler's registration and library, the component runtime: each once, the pointers
    // nulled. On the thread that made them.
    void ReleaseInOrder();
};
