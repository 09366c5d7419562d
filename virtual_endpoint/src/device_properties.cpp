/*
 * Serves a read-only property store holding a single property, the device's friendly name.
 * GetCount and GetAt report that one key, GetValue copies the name into a task-allocated wide
 * string and leaves any other key empty, and every write is refused.
 */
#include "device_properties.h"

#include <cstring>
#include <cwchar>

namespace virtual_endpoint {
namespace {

// PKEY_Device_FriendlyName, as the platform publishes it.
constexpr PROPERTYKEY kFriendlyNameKey = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

// Keys match only when both the property id and the format GUID agree.
bool SameKey(const PROPERTYKEY& a, const PROPERTYKEY& b) {
    return a.pid == b.pid && IsEqualGUID(a.fmtid, b.fmtid) != FALSE;
}

}  // namespace

const wchar_t kFriendlyName[] = L"Speakers (Virtual Exclusive-Mode Endpoint)";
const wchar_t kCaptureFriendlyName[] = L"Digital Input (Virtual Exclusive-Mode Endpoint)";

HRESULT DeviceProperties::GetCount(DWORD* count) {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT DeviceProperties::GetAt(DWORD index, PROPERTYKEY* key) {
    if (key == nullptr) return E_POINTER;
    // Only index 0 exists, in line with the count of 1 that GetCount reports.
    if (index != 0) return E_INVALIDARG;
    *key = kFriendlyNameKey;
    return S_OK;
}

HRESULT DeviceProperties::GetValue(REFPROPERTYKEY key, PROPVARIANT* value) {
    if (value == nullptr) return E_POINTER;
    // Initialized before the key test, so an unknown key comes back as VT_EMPTY with S_OK.
    PropVariantInit(value);
    if (!SameKey(key, kFriendlyNameKey)) return S_OK;  // an unknown property is empty, not an error
    // The caller frees the string with PropVariantClear, through the task allocator.
    const std::size_t bytes = (std::wcslen(friendlyName_) + 1) * sizeof(wchar_t);
    auto* text = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    // On allocation failure the value stays empty from PropVariantInit.
    if (text == nullptr) return E_OUTOFMEMORY;
    std::memcpy(text, friendlyName_, bytes);
    value->vt = VT_LPWSTR;
    value->pwszVal = text;
    return S_OK;
}

HRESULT DeviceProperties::SetValue(REFPROPERTYKEY, REFPROPVARIANT) {
    return STG_E_ACCESSDENIED;  // opened for reading
}

// Refused for the same reason as SetValue.
HRESULT DeviceProperties::Commit() { return STG_E_ACCESSDENIED; }

}  // namespace virtual_endpoint
