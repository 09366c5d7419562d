#include "capture_profiles.h"

namespace endpoint_dll {
namespace {

using virtual_endpoint::CaptureConfig;

constexpr REFERENCE_TIME kHdPeriod = 30000;  // 3 ms, in 100-ns units
// Where the glitching profiles act, in stream frames at 48 kHz: 1 s and 2 s in.
constexpr std::uint64_t kLostPeriodFrame = 48000;
constexpr std::uint64_t kFailureFrame = 96000;

// An S/PDIF receiver on an HD-audio controller: 24 valid bits in 32-bit containers, or 16-bit.
CaptureConfig DigitalInput() {
    CaptureConfig config;
    config.acceptedFormats = {{32, 24}, {16, 16}};
    config.minimumPeriod = kHdPeriod;
    return config;
}

struct CaptureProfileEntry {
    const char* name;
    CaptureConfig (*make)();
};

const CaptureProfileEntry kCaptureProfiles[] = {
    {"digital-input", DigitalInput},
    {"shared-only",
     [] {
         // The user has turned off "Allow applications to take exclusive control" for the
         // input: every exclusive check and Initialize is refused so; shared mode works.
         CaptureConfig config = DigitalInput();
         config.acceptedFormats = {};
         config.refusal = AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
         return config;
     }},
    {"discontinuity",
     [] {
         // The receiver loses lock once, 1 s in: the period holding frame 48000 is lost.
         CaptureConfig config = DigitalInput();
         config.lostPeriodAtFrame = kLostPeriodFrame;
         return config;
     }},
    {"removed",
     [] {
         // A USB interface unplugged 2 s into the stream.
         CaptureConfig config = DigitalInput();
         config.removalAtFrame = kFailureFrame;
         return config;
     }},
    {"no-events",
     [] {
         // A driver that stops delivering 2 s into the stream: no buffer, no event.
         CaptureConfig config = DigitalInput();
         config.stallAtFrame = kFailureFrame;
         return config;
     }},
};

}  // namespace

std::optional<CaptureConfig> FindCaptureProfile(const std::string& name,
                                                virtual_endpoint::Pacing pacing) {
    for (const CaptureProfileEntry& entry : kCaptureProfiles) {
        if (name != entry.name) continue;
        CaptureConfig config = entry.make();
        config.pacing = pacing;
        return config;
    }
    return std::nullopt;
}

std::string CaptureProfileNames() {
    std::string names;
    for (const CaptureProfileEntry& entry : kCaptureProfiles) {
        if (!names.empty()) names += ", ";
        names += entry.name;
    }
    return names;
}

}  // namespace endpoint_dll
