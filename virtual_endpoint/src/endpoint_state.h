#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loopback_ring.h"
#include "virtual_endpoint/virtual_endpoint.h"

namespace virtual_endpoint {

// The devices' endpoint ids, in the forms Windows gives render and capture endpoints.
extern const wchar_t kDeviceId[];
extern const wchar_t kCaptureDeviceId[];

// What all objects of one endpoint share: its configuration, the call log, the reference count,
// the captured frames and the clock. Objects call in from the player's thread; the pacing thread
// of a real-time stream records event times, so everything here is guarded.
struct VirtualEndpoint::State {
    explicit State(EndpointConfig endpointConfig);

    // Counts a call of method and returns the result a fault asks for at this occurrence.
    std::optional<HRESULT> TakeFault(const std::string& method);
    // Whether every fault names a method that runs through RunCall, at an occurrence from 1.
    bool FaultsCanFire() const;
    void Record(const std::string& method, std::string arguments, HRESULT result);
    // Counts references of the player's to one of interface's objects; returns the number of
    // the player's references left in all.
    long AddOutstanding(const std::string& interfaceName, long delta);
    // The player's references have just changed: tells config.referencesChanged, outside the
    // lock.
    void NoteReferences(long referencesLeft);
    void Capture(const std::uint8_t* bytes, std::size_t size);
    void RememberFormat(const WAVEFORMATEXTENSIBLE& format);
    // The event was just set by the stream: one more period begins.
    void NoteEventSet();
    void NoteBufferReleased();
    // The device began playing these frames of the stream's format.
    void Play(const std::vector<std::uint8_t>& bytes);
    // A period ended with nothing queued, before the device played anything for it.
    void NoteUnderrun();
    // The player released a buffer: the refill of every underrun still waiting for one.
    void NoteRefill();
    std::uint64_t PlayedFrames() const;
    void NoteClockHeldUp(double microseconds);
    void SetLastEventHandle(HANDLE handle);
    std::uint64_t EventsSet() const;
    double MicrosecondsSinceStart() const;
    void RestartClock();
    // The device of that flow goes away: from here on it is out of the enumeration, its
    // objects answer AUDCLNT_E_DEVICE_INVALIDATED and no more events come. Tells every
    // registered notification client, outside the lock.
    void Remove(EDataFlow flow = eRender);
    bool Removed(EDataFlow flow = eRender) const {
        return flow == eCapture ? captureRemoved.load() : removed.load();
    }
    bool HasCapture() const { return config.capture.has_value(); }
    static const wchar_t* DeviceId(EDataFlow flow) {
        return flow == eCapture ? kCaptureDeviceId : kDeviceId;
    }
    // Holds a reference to client until it is unregistered or the enumerator goes.
    HRESULT RegisterNotificationClient(IMMNotificationClient* client);
    HRESULT UnregisterNotificationClient(IMMNotificationClient* client);
    void ReleaseNotificationClients();
    // The names of the kernel objects whose existence marks the device's exclusive owner, and
    // its shared streams.
    std::wstring OwnerObjectName(EDataFlow flow = eRender) const {
        return DeviceObjectName(L"owner", flow);
    }
    std::wstring SharedObjectName(EDataFlow flow = eRender) const {
        return DeviceObjectName(L"shared", flow);
    }
    std::wstring DeviceObjectName(const wchar_t* role, EDataFlow flow) const;
    // The settings of the device of that flow that its audio clients read.
    const EndpointConfig& Device(EDataFlow flow) const {
        return flow == eCapture ? captureDevice : config;
    }

    const EndpointConfig config;
    // The capture device's formats, periods and pacing in the render device's terms.
    const EndpointConfig captureDevice;
    mutable std::mutex mutex;
    std::vector<CallRecord> calls;
    std::map<std::string, unsigned> callCounts;
    std::vector<bool> faultFired;  // beside config.faults
    long outstanding = 0;
    std::map<std::string, long> outstandingByInterface;
    std::vector<std::uint8_t> captured;
    std::optional<WAVEFORMATEXTENSIBLE> format;
    std::vector<std::uint8_t> played;
    std::uint64_t playedFrames = 0;
    std::vector<Underrun> underruns;
    ClockHoldUps clockHoldUps;
    std::uint64_t eventsSet = 0;
    HANDLE lastEventHandle = nullptr;
    bool deviceLocked = false;  // see EndpointConfig::lockOnInitializeAfterFailure
    std::atomic<bool> removed{false};
    std::atomic<bool> captureRemoved{false};
    // The digital loop's ring, when either device takes part in one.
    std::unique_ptr<LoopbackRing> loopback;
    std::vector<IMMNotificationClient*> notificationClients;
    // The process's one enumerator while it lives (the enumerator clears it as it goes).
    IMMDeviceEnumerator* enumerator = nullptr;
    std::vector<PeriodTiming> timings;
    LARGE_INTEGER clockFrequency{};
    LARGE_INTEGER clockStart{};
};

using State = VirtualEndpoint::State;

// Runs one method of the endpoint: injects a configured fault in its place, and logs the call.
template <typename Body>
HRESULT RunCall(State& state, const std::string& method, std::string arguments, Body body) {
    const std::optional<HRESULT> fault = state.TakeFault(method);
    const HRESULT result = fault ? *fault : body();
    state.Record(method, std::move(arguments), result);
    return result;
}

std::string Hex(unsigned long value);
std::string Pointer(const void* pointer);

}  // namespace virtual_endpoint
