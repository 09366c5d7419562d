#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "capture_source.h"

// The platform's capture devices: WASAPI on Windows, ALSA elsewhere.

// Opens and starts the capture device that `device` names (empty: the default one) at 48 kHz.
// Null on failure, with `problem` saying why. `warning`, when set, is a line for the user
// (shared-mode capture passes through the system's processing; an ALSA plugin may convert).
std::unique_ptr<CaptureSource> OpenCaptureDevice(const std::string& device, std::string& problem,
                                                 std::string& warning);

// Writes each capture device's friendly name and id, one device a line. False with `problem`
// set when the devices cannot be listed.
bool ListCaptureDevices(std::ostream& out, std::string& problem);
