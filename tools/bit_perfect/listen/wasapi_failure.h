#pragma once

#include <string>

#include "wasapi_api.h"

// "IAudioClient::Initialize failed: 0x88890004 (the device was removed)": the call, its
// result as the 32-bit pattern, and what the code means where it is a common one.
std::string FailedCall(const char* call, HRESULT result);

// "0x88890004".
std::string HexCode(HRESULT result);
