/*
 * Lists and picks WASAPI capture endpoints. StartEnumerator joins COM and creates the enumerator.
 * ForEachCaptureEndpoint walks the active capture endpoints, reading each one's id and friendly
 * name through DescribeItem; listing and choosing are visitors on that walk. Names and ids are
 * converted to the ANSI code page, so they compare with what the command line passes back. Each
 * function releases the references it takes, except the device that ChooseCaptureDevice keeps in
 * `objects`.
 */
#include "wasapi_endpoints.h"

#include "wasapi_failure.h"

namespace {

// Text in the program's code page, as the command line arrives in it, so that a name printed
// by the list can be given back to --device.
std::string NarrowText(const wchar_t* wide) {
    if (wide == nullptr) return "";
    // This first call only measures. With -1 as the length the size counts the terminating null,
    // so a 5-character name needs 6. A result of 0 (failure) or 1 (empty text) gives an empty
    // string.
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return "";
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, &text[0], size, nullptr, nullptr);
    // Drops the null the conversion wrote: 6 bytes become a 5-character string.
    text.resize(static_cast<std::size_t>(size - 1));
    return text;
}

HRESULT EndpointId(IMMDevice* device, std::string& id) {
    LPWSTR text = nullptr;
    const HRESULT result = device->GetId(&text);
    if (FAILED(result)) return result;
    id = NarrowText(text);
    // GetId allocates the id with the task allocator, so it is freed here after the copy; on
    // failure there is nothing to free.
    CoTaskMemFree(text);
    return S_OK;
}

HRESULT FriendlyName(IMMDevice* device, std::string& name) {
    IPropertyStore* store = nullptr;
    HRESULT result = device->OpenPropertyStore(STGM_READ, &store);
    if (FAILED(result)) return result;
    PROPVARIANT value;
    PropVariantInit(&value);
    result = store->GetValue(wasapi::kFriendlyNameKey, &value);
    if (SUCCEEDED(result)) {
        // A missing or non-string name leaves `name` empty rather than failing, so DeviceName can
        // fall back to the id.
        name = value.vt == VT_LPWSTR ? NarrowText(value.pwszVal) : "";
        // The store allocated the string: PropVariantClear frees it whatever its type.
        PropVariantClear(&value);
    }
    store->Release();
    return result;
}

// The collection's count-th device and what it is called.
HRESULT DescribeItem(IMMDeviceCollection* collection, UINT index, IMMDevice** device,
                     CaptureEndpoint& endpoint, const char*& call) {
    // `call` follows each step, so the caller can name the one that failed. A device from Item is
    // handed back through `device` even if a later step fails, for the caller to release.
    call = "IMMDeviceCollection::Item";
    HRESULT result = collection->Item(index, device);
    if (FAILED(result)) return result;
    call = "IMMDevice::GetId";
    result = EndpointId(*device, endpoint.id);
    if (FAILED(result)) return result;
    call = "IMMDevice::OpenPropertyStore";
    return FriendlyName(*device, endpoint.name);
}

// Calls `visit(device, endpoint)` for each active capture endpoint, the device's reference
// lent for the call only; false with `problem` set when a call fails.
template <typename Visit>
bool ForEachCaptureEndpoint(IMMDeviceEnumerator* enumerator, std::string& problem, Visit visit) {
    IMMDeviceCollection* collection = nullptr;
    HRESULT result = enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &collection);
    if (FAILED(result)) {
        problem = FailedCall("IMMDeviceEnumerator::EnumAudioEndpoints", result);
        return false;
    }
    UINT count = 0;
    result = collection->GetCount(&count);
    // A failed count skips the loop, which runs only while `result` succeeds.
    if (FAILED(result)) problem = FailedCall("IMMDeviceCollection::GetCount", result);
    for (UINT index = 0; SUCCEEDED(result) && index < count; ++index) {
        IMMDevice* device = nullptr;
        CaptureEndpoint endpoint;
        const char* call = "";
        // The first failing endpoint stops the walk with `problem` naming that call; endpoints
        // before it have already been visited.
        result = DescribeItem(collection, index, &device, endpoint, call);
        if (FAILED(result)) problem = FailedCall(call, result);
        if (SUCCEEDED(result)) visit(device, endpoint);
        // Released whether or not the visit ran, so a visitor that keeps the device must AddRef
        // it.
        if (device != nullptr) device->Release();
    }
    collection->Release();
    return SUCCEEDED(result);
}

}  // namespace

bool StartEnumerator(WasapiObjects& objects, std::string& problem) {
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A thread already in the multithreaded apartment can use the enumerator as it is.
    if (FAILED(joined) && joined != RPC_E_CHANGED_MODE) {
        problem = FailedCall("CoInitializeEx", joined);
        return false;
    }
    // Only a successful join is balanced by CoUninitialize; S_FALSE (already joined) counts as
    // success too. Under RPC_E_CHANGED_MODE the thread keeps the apartment it had and owes
    // nothing.
    objects.comInitialized = SUCCEEDED(joined);
    const HRESULT result = CoCreateInstance(wasapi::kDeviceEnumeratorClass, nullptr, CLSCTX_ALL,
                                            wasapi::kDeviceEnumeratorInterface,
                                            reinterpret_cast<void**>(&objects.enumerator));
    if (FAILED(result)) {
        problem = FailedCall("CoCreateInstance(MMDeviceEnumerator)", result);
        return false;
    }
    return true;
}

bool ActiveCaptureEndpoints(IMMDeviceEnumerator* enumerator,
                            std::vector<CaptureEndpoint>& endpoints, std::string& problem) {
    return ForEachCaptureEndpoint(enumerator, problem,
                                  [&endpoints](IMMDevice*, const CaptureEndpoint& endpoint) {
                                      endpoints.push_back(endpoint);
                                  });
}

bool ChooseCaptureDevice(WasapiObjects& objects, const std::string& name, std::string& problem) {
    // An empty name asks for the default capture endpoint in the console role, with no walk of the
    // list.
    if (name.empty()) {
        const HRESULT result =
            objects.enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &objects.device);
        if (FAILED(result))
            problem = FailedCall("IMMDeviceEnumerator::GetDefaultAudioEndpoint", result);
        return SUCCEEDED(result);
    }
    int matches = 0;
    const bool listed = ForEachCaptureEndpoint(
        objects.enumerator, problem, [&](IMMDevice* device, const CaptureEndpoint& endpoint) {
            // Id and friendly name are both compared exactly, so a name that equals another
            // device's id also counts as a match.
            if (endpoint.id != name && endpoint.name != name) return;
            // Only the first match is AddRef'd and kept; later ones are only counted. A device
            // kept before a second match turns up stays in `objects`, released with them.
            if (++matches > 1) return;
            device->AddRef();
            objects.device = device;
        });
    if (!listed) return false;
    // Exactly one match succeeds. With none the user is pointed to --list; with two or more, to
    // naming the device by its id.
    if (matches == 1) return true;
    problem = matches == 0
                  ? "no active capture device is named \"" + name + "\" (--list lists them)"
                  : std::to_string(matches) + " capture devices are named \"" + name +
                        "\": name one by its id (--list shows them)";
    return false;
}

std::string DeviceName(IMMDevice* device) {
    std::string name;
    // Falls back from the friendly name to the id, then to a fixed placeholder, so the description
    // always has some text.
    if (SUCCEEDED(FriendlyName(device, name)) && !name.empty()) return name;
    std::string id;
    return SUCCEEDED(EndpointId(device, id)) ? id : "(unnamed device)";
}
