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

Belongs DeviceOf(EDataFlow flow) {
    return flow == eCapture ? Belongs::kToCaptureDevice : Belongs::kToDevice;
}

// The render endpoint, or the capture endpoint: each the default of its flow for every role.
class Device : public ComObject<IMMDevice> {
  public:
    Device(std::shared_ptr<State> state, EDataFlow flow)
        : ComObject(std::move(state), "IMMDevice", Holder::kPlayer, DeviceOf(flow)), flow_(flow) {}

    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT* parameters,
                                       void** object) override {
        const std::string arguments = "iid=" + DescribeIid(iid) + " context=" + Hex(context) +
                                      " parameters=" + Pointer(parameters);
        NullOut(object);
        return Call("Activate", arguments, [&]() -> HRESULT {
            if (object == nullptr) return E_POINTER;
            if (iid != __uuidof(IAudioClient)) return E_NOINTERFACE;
            *object = static_cast<IAudioClient*>(new AudioClient(state_, flow_));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) override {
        NullOut(store);
        return Call("OpenPropertyStore", "access=" + Hex(access), [&]() -> HRESULT {
            if (store == nullptr) return E_POINTER;
            // Only the system's own services may write a device's properties.
            if (access != STGM_READ) return E_ACCESSDENIED;
            *store = new DeviceProperties(state_, FriendlyName(flow_));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
        NullOut(id);
        return Call("GetId", "id=" + Pointer(id), [&]() -> HRESULT {
            if (id == nullptr) return E_POINTER;
            // The caller frees the string with CoTaskMemFree.
            const wchar_t* const ownId = State::DeviceId(flow_);
            const std::size_t characters = std::wcslen(ownId) + 1;
            *id = static_cast<LPWSTR>(CoTaskMemAlloc(characters * sizeof(wchar_t)));
            if (*id == nullptr) return E_OUTOFMEMORY;
            std::wmemcpy(*id, ownId, characters);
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

  private:
    const EDataFlow flow_;
};

// The endpoints of one EnumAudioEndpoints call, in order: render before capture.
class DeviceCollection : public ComObject<IMMDeviceCollection> {
  public:
    DeviceCollection(std::shared_ptr<State> state, std::vector<EDataFlow> flows)
        : ComObject(std::move(state), "IMMDeviceCollection"), flows_(std::move(flows)) {}

    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
        return Call("GetCount", "count=" + Pointer(count), [&]() -> HRESULT {
            if (count == nullptr) return E_POINTER;
            *count = static_cast<UINT>(flows_.size());
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override {
        NullOut(device);
        return Call("Item", "index=" + std::to_string(index), [&]() -> HRESULT {
            if (device == nullptr) return E_POINTER;
            if (index >= flows_.size()) return E_INVALIDARG;
            *device = new Device(state_, flows_[index]);
            return S_OK;
        });
    }

  private:
    const std::vector<EDataFlow> flows_;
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
            if (!Present(dataFlow)) return E_NOTFOUND;
            *endpoint = new Device(state_, dataFlow);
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
            // Each device is active until it is removed.
            std::vector<EDataFlow> listed;
            if ((stateMask & DEVICE_STATE_ACTIVE) != 0) {
                for (const EDataFlow flow : {eRender, eCapture}) {
                    if ((dataFlow == flow || dataFlow == eAll) && Present(flow)) {
                        listed.push_back(flow);
                    }
                }
            }
            *devices = new DeviceCollection(state_, std::move(listed));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) override {
        NullOut(device);
        return Call("GetDevice", "id=" + Pointer(id), [&]() -> HRESULT {
            // Windows checks the out-pointer first, then the id.
            if (device == nullptr || id == nullptr) return E_POINTER;
            // A removed device is still found by its id; its calls then report the removal.
            for (const EDataFlow flow : {eRender, eCapture}) {
                if (std::wcscmp(id, State::DeviceId(flow)) == 0 && Configured(flow)) {
                    *device = new Device(state_, flow);
                    return S_OK;
                }
            }
            return E_INVALIDARG;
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

  private:
    // Whether the endpoint has a device of that flow: a render one always, a capture one when
    // configured; and whether it is there, until it is removed.
    bool Configured(EDataFlow flow) const { return flow == eRender || state_->HasCapture(); }
    bool Present(EDataFlow flow) const { return Configured(flow) && !state_->Removed(flow); }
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
