#include "exclusive_owner.h"

namespace virtual_endpoint {

HRESULT ClaimDevice(const std::wstring& name, HANDLE* claim) {
    *claim = nullptr;
    // Creating and finding the object are one step of the kernel's: of two clients that
    // claim at once, exactly one creates it.
    const HANDLE object = CreateMutexW(nullptr, FALSE, name.c_str());
    if (object == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(object);
        return AUDCLNT_E_DEVICE_IN_USE;
    }
    *claim = object;
    return S_OK;
}

HANDLE ShareDevice(const std::wstring& name) {
    // Every shared stream holds a handle to the one object: it exists while any of them does.
    return CreateMutexW(nullptr, FALSE, name.c_str());
}

bool DeviceClaimed(const std::wstring& name) {
    const HANDLE object = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (object == nullptr) return false;
    CloseHandle(object);
    return true;
}

}  // namespace virtual_endpoint
