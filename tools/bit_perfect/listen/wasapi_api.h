#pragma once

// The Windows services the WASAPI capture source calls: the component runtime, the MMDevice
// enumerator and the audio client in the capture direction. The identifiers are defined once,
// in wasapi_ids.cpp, so the check needs no import library beyond the player's.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
#include <objbase.h>
#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>
#include <propidl.h>
#include <mmdeviceapi.h>
#include <audioclient.h>

namespace wasapi {

extern const CLSID kDeviceEnumeratorClass;
extern const IID kDeviceEnumeratorInterface;
extern const IID kAudioClientInterface;
extern const IID kCaptureClientInterface;
// PKEY_Device_FriendlyName: a VT_LPWSTR.
extern const PROPERTYKEY kFriendlyNameKey;
// The extensible format's sub-formats.
extern const GUID kPcmSubFormat;
extern const GUID kFloatSubFormat;

}  // namespace wasapi

// Missing from older SDK headers.
#ifndef AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED
#define AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED AUDCLNT_ERR(0x019)
#endif
