#include "device_objects.h"

#include <cwchar>

#include "audio_client.h"
#include "device_properties.h"

namespace virtual_endpoint {
namespace {

// Windows nulls an object out-parameter whenever a call fails, also before it checks the
// arguments that make it fail: so does every call here, an injected fault's included.
template <typename Object>
void NullOut(Object** out) {
    if (out != nullptr) *out = nullptr;
}

std::string DescribeIid(REFIID iid) {
    if (iid == __uuidof(IMMDeviceEnumerator)) return "IMMDeviceEnumerator";
    if (iid == __uuidof(IAudioClient)) return "IAudioClient";
    return "other";
}

// The one render endpoint there is, default for every role.
class Device : public ComObject<IMMDevice> {
  public:
    explicit Device(std::shared_ptr<State> state)
        : ComObject(std::move(state), "IMMDevice", Holder::kPlayer, Belongs::kToDevice) {}

    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT* parameters,
                                       void** object) override {
        const std::string arguments = "iid=" + DescribeIid(iid) + " context=" + Hex(context) +
                                      " parameters=" + Pointer(parameters);
        NullOut(object);
        return Call("Activate", arguments, [&]() -> HRESULT {
            if (object == nullptr) return E_POINTER;
            if (iid != __uuidof(IAudioClient)) return E_NOINTERFACE;
            *object = static_cast<IAudioClient*>(new AudioClient(state_));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) override {
        NullOut(store);
        return Call("OpenPropertyStore", "access=" + Hex(access), [&]() -> HRESULT {
            if (store == nullptr) return E_POINTER;
            // Only the system's own services may write a device's properties.
            if (access != STGM_READ) return E_ACCESSDENIED;
            *store = new DeviceProperties(state_);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
        NullOut(id);
        return Call("GetId", "id=" + Pointer(id), [&]() -> HRESULT {
            if (id == nullptr) return E_POINTER;
            // The caller frees the string with CoTaskMemFree.
            const std::size_t characters = std::wcslen(kDeviceId) + 1;
            *id = static_cast<LPWSTR>(CoTaskMemAlloc(characters * sizeof(wchar_t)));
            if (*id == nullptr) return E_OUTOFMEMORY;
            std::wmemcpy(*id, kDeviceId, characters);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* deviceState) override {
        return Call("GetState", "state=" + Pointer(deviceState), [&]() -> HRESULT {
            if (deviceState == nullptr) return E_POINTER;
            *deviceState = DEVICE_STATE_ACTIVE;
            return S_OK;
        });
    }
};

// The render endpoints of one EnumAudioEndpoints call: the one device, or none.
class DeviceCollection : public ComObject<IMMDeviceCollection> {
  public:
    DeviceCollection(std::shared_ptr<State> state, UINT count)
        : ComObject(std::move(state), "IMMDeviceCollection"), count_(count) {}

    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
        return Call("GetCount", "count=" + Pointer(count), [&]() -> HRESULT {
            if (count == nullptr) return E_POINTER;
            *count = count_;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override {
        NullOut(device);
        return Call("Item", "index=" + std::to_string(index), [&]() -> HRESULT {
            if (device == nullptr) return E_POINTER;
            if (index >= count_) return E_INVALIDARG;
            *device = new Device(state_);
            return S_OK;
        });
    }

  private:
    const UINT count_;
};

// The process's one enumerator: it lives while anyone holds it, and every CoCreateInstance
// meanwhile hands out another reference to it, as on Windows.
class Enumerator : public ComObject<IMMDeviceEnumerator> {
  public:
    explicit Enumerator(std::shared_ptr<State> state)
        : ComObject(std::move(state), "IMMDeviceEnumerator") {}
    ~Enumerator() override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->enumerator == this) state_->enumerator = nullptr;
        }
        // A client that never unregistered is let go with the enumerator.
        state_->ReleaseNotificationClients();
    }

    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role,
                                                      IMMDevice** endpoint) override {
        const std::string arguments =
            "flow=" + std::to_string(dataFlow) + " role=" + std::to_string(role);
        NullOut(endpoint);
        return Call("GetDefaultAudioEndpoint", arguments, [&]() -> HRESULT {
            if (endpoint == nullptr) return E_POINTER;
            // A default endpoint is one of rendering or of capture, for one of the roles.
            if ((dataFlow != eRender && dataFlow != eCapture) || role < eConsole ||
                role >= ERole_enum_count) {
                return E_INVALIDARG;
            }
            // A render-only endpoint, until it is removed.
            if (dataFlow != eRender || state_->Removed()) return E_NOTFOUND;
            *endpoint = new Device(state_);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow dataFlow, DWORD stateMask,
                                                 IMMDeviceCollection** devices) override {
        const std::string arguments =
            "flow=" + std::to_string(dataFlow) + " states=" + Hex(stateMask);
        NullOut(devices);
        return Call("EnumAudioEndpoints", arguments, [&]() -> HRESULT {
            if (devices == nullptr) return E_POINTER;
            if (dataFlow < eRender || dataFlow >= EDataFlow_enum_count ||
                (stateMask & ~DWORD{DEVICE_STATEMASK_ALL}) != 0) {
                return E_INVALIDARG;
            }
            // The one render device, active until it is removed.
            const bool listed = dataFlow != eCapture && (stateMask & DEVICE_STATE_ACTIVE) != 0 &&
                                !state_->Removed();
            *devices = new DeviceCollection(state_, listed ? 1 : 0);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) override {
        NullOut(device);
        return Call("GetDevice", "id=" + Pointer(id), [&]() -> HRESULT {
            // Windows checks the out-pointer first, then the id.
            if (device == nullptr || id == nullptr) return E_POINTER;
            if (std::wcscmp(id, kDeviceId) != 0) return E_INVALIDARG;
            *device = new Device(state_);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE
    RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        return Call("RegisterEndpointNotificationCallback", "client=" + Pointer(client),
                    [&] { return state_->RegisterNotificationClient(client); });
    }
    HRESULT STDMETHODCALLTYPE
    UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        return Call("UnregisterEndpointNotificationCallback", "client=" + Pointer(client),
                    [&] { return state_->UnregisterNotificationClient(client); });
    }
};

// The living enumerator with one more reference, or a new one.
IMMDeviceEnumerator* SharedEnumerator(const std::shared_ptr<State>& state) {
    Enumerator* living = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        living = static_cast<Enumerator*>(state->enumerator);
        // A last Release may be taking the living one down: it is replaced.
        if (living == nullptr || !living->TryRetain()) {
            living = nullptr;
        }
    }
    if (living != nullptr) {
        living->CountHandedOut();
        return living;
    }
    auto* created = new Enumerator(state);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->enumerator = created;
    return created;
}

}  // namespace

HRESULT EnumeratorFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    NullOut(object);
    return RunCall(*state_, "IClassFactory::CreateInstance",
                   "outer=" + Pointer(outer) + " iid=" + DescribeIid(iid), [&]() -> HRESULT {
                       if (object == nullptr) return E_POINTER;
                       if (outer != nullptr) return CLASS_E_NOAGGREGATION;
                       if (iid != __uuidof(IUnknown) && iid != __uuidof(IMMDeviceEnumerator)) {
                           return E_NOINTERFACE;
                       }
                       *object = SharedEnumerator(state_);
                       return S_OK;
                   });
}

}  // namespace virtual_endpoint
