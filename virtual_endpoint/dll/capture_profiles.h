#pragma once

// The capture device classes the endpoint DLL can offer beside the render device: each a
// digital input set up as real hardware or a real failure, so that a program that listens can
// be watched on each of them.

#include <optional>
#include <string>

#include "virtual_endpoint/virtual_endpoint.h"

namespace endpoint_dll {

// The capture profile of that name, paced as given; none for an unknown name. Its input is
// left for the caller to set.
std::optional<virtual_endpoint::CaptureConfig> FindCaptureProfile(const std::string& name,
                                                                  virtual_endpoint::Pacing pacing);

// Every capture profile's name, comma-separated, for messages.
std::string CaptureProfileNames();

}  // namespace endpoint_dll
