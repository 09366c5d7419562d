#pragma once

// What the endpoint DLL is asked to be, read from the process's environment when the player
// creates its device enumerator:
//   EXCLUSIVE_TONE_ENDPOINT_PROFILE  the device profile; unset: Wine's own audio plays
//   EXCLUSIVE_TONE_ENDPOINT_SECONDS  stream length before the events stop (default 5)
//   EXCLUSIVE_TONE_ENDPOINT_PACING   "real-time" (default) or "fast" (events on demand)
//   EXCLUSIVE_TONE_ENDPOINT_WAV      where to write every frame received, as a WAV file
//   EXCLUSIVE_TONE_ENDPOINT_PLAYED   where to write every frame the device played, as a WAV file
//   EXCLUSIVE_TONE_ENDPOINT_LOG      where to write the call log and the references left
//   EXCLUSIVE_TONE_ENDPOINT_CAPTURE_PROFILE  the capture device's profile; unset: no capture
//                                    device, unless an input is given ("digital-input" then)
//   EXCLUSIVE_TONE_ENDPOINT_INPUT    the WAV file the capture device hears; unset: silence
//   EXCLUSIVE_TONE_ENDPOINT_LOOPBACK "1": what the render device plays goes into the prefix's
//                                    loop, and the capture device (when there is one) hears the
//                                    loop instead of its input
// A capture profile or an input with no device profile plays on "typical-hd".

#include <string>

#include "device_profiles.h"

namespace endpoint_dll {

struct EndpointSettings {
    std::string profile;  // empty: none set
    StreamLength length;
    std::string wavPath;         // empty: none
    std::string playedPath;      // empty: none
    std::string logPath;         // empty: none
    std::string captureProfile;  // empty: no capture device
    std::string inputPath;       // empty: none
    bool loopback = false;
};

// The settings, or an error message naming the variable whose value is not understood.
struct SettingsReading {
    EndpointSettings settings;
    std::string error;
};

SettingsReading ReadEndpointSettings();

}  // namespace endpoint_dll
