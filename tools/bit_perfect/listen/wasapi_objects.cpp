#include "wasapi_objects.h"

void WasapiObjects::ReleaseInOrder() {
    // 1. Stop the stream while every object it uses is still held.
    if (started) static_cast<void>(audioClient->Stop());
    started = false;
    // 2-3. The services before the client that made them; the client's last reference ends
    // its exclusive hold on the device.
    if (captureClient != nullptr) captureClient->Release();
    captureClient = nullptr;
    if (audioClient != nullptr) audioClient->Release();
    audioClient = nullptr;
    // 4-5. The device, then the enumerator that found it.
    if (device != nullptr) device->Release();
    device = nullptr;
    if (enumerator != nullptr) enumerator->Release();
    enumerator = nullptr;
    // 6. The event only now: the audio service signals it for as long as the stream exists.
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
    // 7-8. The thread leaves the scheduling class once the stream is gone, and the library
    // goes once nothing registered through it remains.
    if (schedulerTask != nullptr) scheduler.AvRevertMmThreadCharacteristics(schedulerTask);
    schedulerTask = nullptr;
    UnloadMultimediaScheduler(scheduler);
    // 9. The runtime last: an apartment torn down while a client is still alive has crashed
    // other programs.
    if (comInitialized) CoUninitialize();
    comInitialized = false;
}
