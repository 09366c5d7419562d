// The capture devices on Windows, through WASAPI.

#include <memory>
#include <ostream>
#include <vector>

#include "capture_devices.h"
#include "wasapi_capture_source.h"
#include "wasapi_endpoints.h"
#include "wasapi_format.h"

std::unique_ptr<CaptureSource> OpenCaptureDevice(const std::string& device, std::string& problem,
                                                 std::string& warning) {
    auto objects = std::make_unique<WasapiObjects>();
    CaptureStream stream;
    if (!StartEnumerator(*objects, problem) || !ChooseCaptureDevice(*objects, device, problem)) {
        return nullptr;  // `objects` releases what it holds, in order
    }
    // Before Start: from then on the device fills its two buffers of one period each, and a
    // listener that is late to read loses data.
    const std::string name = DeviceName(objects->device);
    if (!StartCaptureStream(*objects, stream, problem)) return nullptr;
    const AudioFormat format = ReadableFormat(stream.format, problem);
    if (!problem.empty()) return nullptr;
    if (!stream.exclusive) {
        warning = "capturing in shared mode (" + stream.sharedBecause +
                  "): shared capture passes through the system's processing, so a \"no\" may be "
                  "the capture's fault";
    }
    if (!stream.unscheduledBecause.empty()) {
        warning += (warning.empty() ? "" : "; ") +
                   std::string("the capture runs at normal priority (") +
                   stream.unscheduledBecause +
                   "): on a busy machine it may miss buffers, each a capture glitch";
    }
    return std::make_unique<WasapiCaptureSource>(std::move(objects), stream, format, name);
}

bool ListCaptureDevices(std::ostream& out, std::string& problem) {
    WasapiObjects objects;
    std::vector<CaptureEndpoint> endpoints;
    if (!StartEnumerator(objects, problem) ||
        !ActiveCaptureEndpoints(objects.enumerator, endpoints, problem)) {
        return false;
    }
    for (const CaptureEndpoint& endpoint : endpoints) {
        out << '"' << endpoint.name << "\"  " << endpoint.id << '\n';
    }
    return true;
}
