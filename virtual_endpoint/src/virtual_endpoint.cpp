/*
 * Puts a configurable virtual audio endpoint behind COM and lets a test read back what happened to
 * it. All behaviour and records live in one shared State, which every factory made here and the
 * objects it produces share by pointer, so calls made through COM show up in the accessors below.
 * Install registers a factory as the in-process class object for the device enumerator CLSID, so
 * in-process creation of that enumerator reaches the virtual endpoint until Uninstall or
 * destruction revokes it. GetClassObject hands out a factory directly, without registering one.
 * Most accessors copy a piece of State under its mutex, so callers get a consistent copy rather
 * than live references.
 */
#include "virtual_endpoint/virtual_endpoint.h"

#include <cmath>

#include "device_objects.h"
#include "endpoint_state.h"

namespace virtual_endpoint {

EndpointConfig RealTimeEndpoint(double seconds) {
    constexpr REFERENCE_TIME kPeriod = 30000;  // 3 ms in 100-ns units
    EndpointConfig config;
    config.acceptedFormats = {{24, 24}, {32, 32}, {32, 24}};
    config.minimumPeriod = kPeriod;
    config.pacing = Pacing::kRealTime;
    // Events needed to cover the given time at one per period, rounded up: 1 second gives 1e7 /
    // 30000 = 333.3, so 334 events.
    config.eventLimit = static_cast<std::uint64_t>(std::ceil(seconds * 1e7 / kPeriod));
    return config;
}

VirtualEndpoint::VirtualEndpoint(EndpointConfig config)
    : state_(std::make_shared<State>(std::move(config))) {}

// Revokes the registration, if still present, so the class object is not left registered after the
// endpoint is gone.
VirtualEndpoint::~VirtualEndpoint() { Uninstall(); }

HRESULT VirtualEndpoint::Install() {
    // A second Install is a no-op reporting S_FALSE, leaving the first registration and cookie
    // intact.
    if (installed_) return S_FALSE;
    // A configuration whose faults State judges unable to fire is refused before anything is
    // registered.
    if (!state_->FaultsCanFire()) return E_INVALIDARG;
    auto* factory = new EnumeratorFactory(state_);
    const HRESULT result = CoRegisterClassObject(
        CLSID_MMDeviceEnumerator, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
    factory->Release();  // the registration holds it from here on, or nobody does
    // Set only on success, so Uninstall never revokes a cookie that was not issued.
    installed_ = SUCCEEDED(result);
    return result;
}

void VirtualEndpoint::Uninstall() {
    if (!installed_) return;
    CoRevokeClassObject(cookie_);
    installed_ = false;
}

HRESULT VirtualEndpoint::GetClassObject(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!state_->FaultsCanFire()) return E_INVALIDARG;
    auto* factory = new EnumeratorFactory(state_);
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();  // the caller's reference keeps it, if it got one
    return result;
}

std::vector<CallRecord> VirtualEndpoint::Calls() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->calls;
}

std::vector<std::string> VirtualEndpoint::CallNames() const {
    std::vector<std::string> names;
    for (const CallRecord& call : Calls()) names.push_back(call.method);
    return names;
}

std::vector<Fault> VirtualEndpoint::UnfiredFaults() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<Fault> unfired;
    // faultFired runs parallel to config.faults, one flag per configured fault by index.
    for (std::size_t i = 0; i < state_->config.faults.size(); ++i) {
        if (!state_->faultFired[i]) unfired.push_back(state_->config.faults[i]);
    }
    return unfired;
}

long VirtualEndpoint::OutstandingReferences() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->outstanding;
}

std::vector<std::uint8_t> VirtualEndpoint::CapturedBytes() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->captured;
}

std::vector<std::uint8_t> VirtualEndpoint::PlayedBytes() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->played;
}

std::uint64_t VirtualEndpoint::PlayedFrames() const { return state_->PlayedFrames(); }

std::vector<Underrun> VirtualEndpoint::Underruns() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->underruns;
}

ClockHoldUps VirtualEndpoint::HoldUps() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->clockHoldUps;
}

std::optional<WAVEFORMATEXTENSIBLE> VirtualEndpoint::StreamFormat() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->format;
}

std::uint64_t VirtualEndpoint::EventsSet() const { return state_->EventsSet(); }

std::vector<PeriodTiming> VirtualEndpoint::Timings() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->timings;
}

HANDLE VirtualEndpoint::LastEventHandle() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lastEventHandle;
}

namespace {

// The frames only for the outputs: the call log, rewritten as references change, needs none.
EndpointSnapshot Copy(const State& state, bool withFrames) {
    // Empty vector substituted for both frame buffers when frames are not wanted.
    const std::vector<std::uint8_t> none;
    return {state.calls,
            state.outstanding,
            state.outstandingByInterface,
            state.format,
            withFrames ? state.captured : none,
            withFrames ? state.played : none,
            state.underruns,
            state.clockHoldUps};
}

}  // namespace

EndpointSnapshot VirtualEndpoint::Snapshot() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return Copy(*state_, true);
}

// Same as Snapshot but with empty captured and played buffers, so checking the call log avoids
// copying frame data.
EndpointSnapshot VirtualEndpoint::CallSnapshot() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return Copy(*state_, false);
}

std::optional<HRESULT> VirtualEndpoint::TakeFault(const std::string& method) {
    return state_->TakeFault(method);
}

void VirtualEndpoint::Record(const std::string& method, std::string arguments, HRESULT result) {
    state_->Record(method, std::move(arguments), result);
}

}  // namespace virtual_endpoint
