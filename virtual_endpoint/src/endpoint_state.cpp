/*
 * Keeps the state that every object of one endpoint shares under one mutex. This covers the
 * configuration, injected faults, logged calls, counts of the player's outstanding references,
 * captured and played audio, per-period timings, underruns and registered notification clients.
 * Most methods lock the mutex for a single update. Clock readings are taken before the lock, and
 * client callbacks run after it is released.
 */
#include "endpoint_state.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace virtual_endpoint {

const wchar_t kDeviceId[] = L"{0.0.0.00000000}.{6f1d5a0e-3c2b-4e59-9a7d-8b4c2e1f0a93}";
const wchar_t kCaptureDeviceId[] = L"{0.0.1.00000000}.{2b8e4c71-5d0a-4f36-8e19-c7a3d6b5f042}";

namespace {

// Every method that runs through RunCall, and the platform calls that the in-process tests
// record on the endpoint's behalf: a fault can name only these.
const char* const kFaultableMethods[] = {
    "IClassFactory::CreateInstance",
    "IMMDeviceEnumerator::GetDefaultAudioEndpoint",
    "IMMDeviceEnumerator::EnumAudioEndpoints",
    "IMMDeviceEnumerator::GetDevice",
    "IMMDeviceCollection::GetCount",
    "IMMDeviceCollection::Item",
    "IMMDevice::Activate",
    "IMMDevice::GetId",
    "IMMDevice::GetState",
    "IMMDevice::OpenPropertyStore",
    "IMMDeviceEnumerator::RegisterEndpointNotificationCallback",
    "IMMDeviceEnumerator::UnregisterEndpointNotificationCallback",
    "IAudioClient::Initialize",
    "IAudioClient::GetBufferSize",
    "IAudioClient::GetStreamLatency",
    "IAudioClient::GetCurrentPadding",
    "IAudioClient::IsFormatSupported",
    "IAudioClient::GetMixFormat",
    "IAudioClient::GetDevicePeriod",
    "IAudioClient::Start",
    "IAudioClient::Stop",
    "IAudioClient::Reset",
    "IAudioClient::SetEventHandle",
    "IAudioClient::GetService",
    "IAudioRenderClient::GetBuffer",
    "IAudioRenderClient::ReleaseBuffer",
    "IAudioCaptureClient::GetBuffer",
    "IAudioCaptureClient::ReleaseBuffer",
    "IAudioCaptureClient::GetNextPacketSize",
    "CreateEventW",
    "CloseHandle",
    "LoadLibraryExW",
    "GetProcAddress",
    "FreeLibrary",
    "AvSetMmThreadCharacteristicsW",
    "AvRevertMmThreadCharacteristics",
};

// Derives the capture device's EndpointConfig. Channels and cross-process ownership come from the
// endpoint; formats, periods, pacing, alignment and refusals come from its CaptureConfig. With no
// capture configured, only the first two are set and the rest keep their defaults.
EndpointConfig CaptureDevice(const EndpointConfig& config) {
    EndpointConfig device;
    device.channels = config.channels;
    device.ownedAcrossProcesses = config.ownedAcrossProcesses;
    if (!config.capture) return device;
    const CaptureConfig& capture = *config.capture;
    device.acceptedFormats = capture.acceptedFormats;
    device.refusal = capture.refusal;
    // The one capture refusal serves as both the general refusal and the Initialize refusal.
    device.initializeRefusal = capture.refusal;
    device.minimumPeriod = capture.minimumPeriod;
    device.defaultPeriod = capture.defaultPeriod;
    device.pacing = capture.pacing;
    device.alignmentBytes = capture.alignmentBytes;
    device.lockOnInitializeAfterFailure = capture.lockOnInitializeAfterFailure;
    return device;
}

}  // namespace

// faultFired holds one flag per configured fault, all false until TakeFault fires it.
State::State(EndpointConfig endpointConfig)
    : config(std::move(endpointConfig)),
      captureDevice(CaptureDevice(config)),
      faultFired(config.faults.size(), false) {
    // Every time MicrosecondsSinceStart reports is measured from this reading, until RestartClock
    // takes a new one.
    QueryPerformanceFrequency(&clockFrequency);
    QueryPerformanceCounter(&clockStart);
    // A single ring serves both render loopback and capture loopback, named after the render
    // device.
    if (config.loopback || (config.capture && config.capture->loopback)) {
        loopback = std::make_unique<LoopbackRing>(DeviceObjectName(L"loopback", eRender));
    }
    // Room for every period up front, so that recording one never reallocates mid-stream.
    if (config.eventLimit) timings.reserve(static_cast<std::size_t>(*config.eventLimit));
}

// The call count rises on every call, whether or not a fault fires, and counts from 1. A fault for
// a method with occurrence 3 fires on the third call only. When two faults share a method and
// occurrence, the first in the list fires.
std::optional<HRESULT> State::TakeFault(const std::string& method) {
    std::lock_guard<std::mutex> lock(mutex);
    const unsigned occurrence = ++callCounts[method];
    for (std::size_t i = 0; i < config.faults.size(); ++i) {
        const Fault& fault = config.faults[i];
        if (fault.method == method && fault.occurrence == occurrence) {
            faultFired[i] = true;
            return fault.result;
        }
    }
    return std::nullopt;
}

// Holds for an empty fault list. Otherwise every fault needs an occurrence of at least 1, because
// counts start there, and must name a method listed above.
bool State::FaultsCanFire() const {
    return std::all_of(config.faults.begin(), config.faults.end(), [](const Fault& fault) {
        return fault.occurrence >= 1 &&
               std::find(std::begin(kFaultableMethods), std::end(kFaultableMethods),
                         fault.method) != std::end(kFaultableMethods);
    });
}

void State::Record(const std::string& method, std::string arguments, HRESULT result) {
    // The flag is read without the mutex, since the configuration does not change after
    // construction.
    if (!config.recordCalls) return;
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back({method, std::move(arguments), result});
}

// Keeps a per-interface count beside the total and returns the new total. An entry is erased when
// it returns to zero: two refs then two deltas of -1 leave no entry.
long State::AddOutstanding(const std::string& interfaceName, long delta) {
    std::lock_guard<std::mutex> lock(mutex);
    long& ofInterface = outstandingByInterface[interfaceName];
    ofInterface += delta;
    if (ofInterface == 0) outstandingByInterface.erase(interfaceName);
    outstanding += delta;
    return outstanding;
}

void State::NoteReferences(long referencesLeft) {
    // Runs the callback without taking the mutex.
    if (config.referencesChanged) config.referencesChanged(referencesLeft);
}

void State::Capture(const std::uint8_t* bytes, std::size_t size) {
    // With a sink, bytes go straight to it and nothing is kept here.
    if (config.frameSink) {
        config.frameSink(bytes, size);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    captured.insert(captured.end(), bytes, bytes + size);
}

void State::RememberFormat(const WAVEFORMATEXTENSIBLE& streamFormat) {
    std::lock_guard<std::mutex> lock(mutex);
    format = streamFormat;
}

// Each event opens a timing entry with no release time. The constructor's reserve keeps these
// appends from reallocating up to eventLimit.
void State::NoteEventSet() {
    const double now = MicrosecondsSinceStart();
    std::lock_guard<std::mutex> lock(mutex);
    ++eventsSet;
    timings.push_back({now, std::nullopt});
}

void State::NoteBufferReleased() {
    const double now = MicrosecondsSinceStart();
    std::lock_guard<std::mutex> lock(mutex);
    // Only the newest event's entry is stamped, and only once. A second release in the same
    // period, or one before any event, changes nothing.
    if (!timings.empty() && !timings.back().bufferReleased) timings.back().bufferReleased = now;
}

void State::Play(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    // Frames are counted only once a format is remembered: 1920 bytes at nBlockAlign 8 count 240
    // frames.
    if (format) playedFrames += bytes.size() / format->Format.nBlockAlign;
    // Played audio reaches the ring only under render loopback, not under capture loopback alone.
    if (format && config.loopback && loopback) {
        loopback->Write(bytes.data(), bytes.size() / format->Format.nBlockAlign, *format);
    }
    if (config.keepPlayed) played.insert(played.end(), bytes.begin(), bytes.end());
}

void State::NoteUnderrun() {
    const double now = MicrosecondsSinceStart();
    std::lock_guard<std::mutex> lock(mutex);
    // Stamps when and after how many played frames the device ran dry; lateBy stays empty until
    // NoteRefill.
    underruns.push_back({now, playedFrames, std::nullopt});
}

void State::NoteRefill() {
    const double now = MicrosecondsSinceStart();
    std::lock_guard<std::mutex> lock(mutex);
    // Only the latest underruns can still be waiting: each release answers all of them.
    for (auto underrun = underruns.rbegin(); underrun != underruns.rend() && !underrun->lateBy;
         ++underrun) {
        underrun->lateBy = now - underrun->time;
    }
}

std::uint64_t State::PlayedFrames() const {
    std::lock_guard<std::mutex> lock(mutex);
    return playedFrames;
}

// Accumulates how often and for how long in total the clock was held up.
void State::NoteClockHeldUp(double microseconds) {
    std::lock_guard<std::mutex> lock(mutex);
    ++clockHoldUps.count;
    clockHoldUps.microseconds += microseconds;
}

void State::SetLastEventHandle(HANDLE handle) {
    std::lock_guard<std::mutex> lock(mutex);
    lastEventHandle = handle;
}

std::uint64_t State::EventsSet() const {
    std::lock_guard<std::mutex> lock(mutex);
    return eventsSet;
}

double State::MicrosecondsSinceStart() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Ticks over frequency, in microseconds: 30000 ticks at 10 MHz give 3000.
    return static_cast<double>(now.QuadPart - clockStart.QuadPart) * 1e6 /
           static_cast<double>(clockFrequency.QuadPart);
}

void State::RestartClock() { QueryPerformanceCounter(&clockStart); }

void State::Remove(EDataFlow flow) {
    std::vector<IMMNotificationClient*> clients;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The exchange lets each flow be removed once; a repeated call notifies nobody.
        if ((flow == eCapture ? captureRemoved : removed).exchange(true)) return;
        clients = notificationClients;
        // Clients are copied and each AddRef'd under the lock. Callbacks then run with the mutex
        // released, and each client stays alive through its calls even if it unregisters
        // meanwhile.
        for (IMMNotificationClient* client : clients) client->AddRef();
    }
    // As the platform tells its clients: the device is gone, and no device of its flow is the
    // default for any role any more.
    for (IMMNotificationClient* client : clients) {
        client->OnDeviceRemoved(DeviceId(flow));
        for (const ERole role : {eConsole, eMultimedia, eCommunications}) {
            // A null id for each role tells the client that no device of this flow is the default
            // any more.
            client->OnDefaultDeviceChanged(flow, role, nullptr);
        }
        client->Release();
    }
}

HRESULT State::RegisterNotificationClient(IMMNotificationClient* client) {
    // A client registered twice is listed twice, holding two references, and needs two
    // unregisters.
    if (client == nullptr) return E_POINTER;
    client->AddRef();
    std::lock_guard<std::mutex> lock(mutex);
    notificationClients.push_back(client);
    return S_OK;
}

HRESULT State::UnregisterNotificationClient(IMMNotificationClient* client) {
    if (client == nullptr) return E_POINTER;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found =
            std::find(notificationClients.begin(), notificationClients.end(), client);
        // Only the first matching entry is removed, and its reference is released after the lock.
        if (found == notificationClients.end()) return E_NOTFOUND;
        notificationClients.erase(found);
    }
    client->Release();
    return S_OK;
}

void State::ReleaseNotificationClients() {
    std::vector<IMMNotificationClient*> clients;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The list is emptied under the lock; the references are released outside it.
        clients.swap(notificationClients);
    }
    for (IMMNotificationClient* client : clients) client->Release();
}

std::wstring State::DeviceObjectName(const wchar_t* role, EDataFlow flow) const {
    std::wstring name = std::wstring(L"exclusive-tone-endpoint ") + role + L" " + DeviceId(flow);
    // Without cross-process ownership, the process id and this State's address are appended, so
    // the name differs per process and per endpoint.
    if (!config.ownedAcrossProcesses) {
        // This endpoint's device alone: neither another process nor another endpoint of this
        // one shares it.
        name += L" process " + std::to_wstring(GetCurrentProcessId()) + L" endpoint " +
                std::to_wstring(reinterpret_cast<std::uintptr_t>(this));
    }
    return name;
}

// Formats as lowercase hex with a 0x prefix: 255 becomes 0xff.
std::string Hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

// Logs only whether a pointer is null, never its value.
std::string Pointer(const void* pointer) { return pointer == nullptr ? "null" : "set"; }

}  // namespace virtual_endpoint
