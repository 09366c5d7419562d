#pragma once

#include "wasapi_api.h"

// Everything a WASAPI capture holds, as it is obtained: the component runtime on this thread,
// the enumerator, the device, its audio client, the event and the capture service, and whether
// the stream runs. Destroying it releases whatever it holds, in the one order ReleaseInOrder
// writes out, on every path: a half-opened capture as well as a running one.
struct WasapiObjects {
    bool comInitialized = false;  // CoInitializeEx succeeded here: CoUninitialize balances it
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* audioClient = nullptr;
    HANDLE event = nullptr;
    IAudioCaptureClient* captureClient = nullptr;
    bool started = false;

    WasapiObjects() = default;
    WasapiObjects(const WasapiObjects&) = delete;
    WasapiObjects& operator=(const WasapiObjects&) = delete;
    ~WasapiObjects() { ReleaseInOrder(); }

    // Stop, the capture client, the audio client, the device, the enumerator, the event, the
    // component runtime: each once, the pointers nulled.
    void ReleaseInOrder();
};
