// A build without a capture library (a Linux leg whose ALSA cannot be had): no live check.

#include "capture_devices.h"

namespace {

constexpr const char kWhy[] =
    "this build has no audio capture (it was built without a capture library): --listen and "
    "--list do not work here";

}  // namespace

std::unique_ptr<CaptureSource> OpenCaptureDevice(const std::string&, std::string& problem,
                                                 std::string&) {
    problem = kWhy;
    return nullptr;
}

bool ListCaptureDevices(std::ostream&, std::string& problem) {
    problem = kWhy;
    return false;
}
