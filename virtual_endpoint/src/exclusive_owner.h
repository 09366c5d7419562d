#pragma once

#include <string>

#include "platform/audio_endpoint.h"

namespace virtual_endpoint {

// The device's exclusive owner, across the processes that share it: a named kernel object
// exists while its owner holds a handle to it. The system closes that handle when the owner's
// process ends, crashed or not, so a dead owner never keeps the device.

// Makes this client the owner: S_OK with the handle that holds the device until it is
// closed; AUDCLNT_E_DEVICE_IN_USE when another client holds it already.
HRESULT ClaimDevice(const std::wstring& name, HANDLE* claim);

// Whether any client holds the device exclusively (or, by the shared streams' name, shares it).
bool DeviceClaimed(const std::wstring& name);

// A handle that marks one more shared stream on the device until it is closed; null when the
// mark cannot be made.
HANDLE ShareDevice(const std::wstring& name);

}  // namespace virtual_endpoint
