/*
 * Reads the endpoint DLL's settings from the process environment, fills in the profiles that a
 * capture profile or an input implies, and checks the loopback, seconds and pacing values. A value
 * that is not understood sets the error text, and a later bad value overwrites an earlier one.
 */
#include "endpoint_settings.h"

#include <cstdlib>

#include "platform/audio_endpoint.h"

namespace endpoint_dll {
namespace {

std::string Variable(const char* name) {
    char value[1024];
    // An unset variable returns 0, and a value too long for the buffer returns its needed size,
    // which is at least sizeof value; both read as empty.
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length < sizeof value ? std::string(value, length) : std::string();
}

}  // namespace

SettingsReading ReadEndpointSettings() {
    SettingsReading reading;
    EndpointSettings& settings = reading.settings;
    settings.profile = Variable("EXCLUSIVE_TONE_ENDPOINT_PROFILE");
    settings.wavPath = Variable("EXCLUSIVE_TONE_ENDPOINT_WAV");
    settings.playedPath = Variable("EXCLUSIVE_TONE_ENDPOINT_PLAYED");
    settings.logPath = Variable("EXCLUSIVE_TONE_ENDPOINT_LOG");
    settings.captureProfile = Variable("EXCLUSIVE_TONE_ENDPOINT_CAPTURE_PROFILE");
    settings.inputPath = Variable("EXCLUSIVE_TONE_ENDPOINT_INPUT");
    // This comes before the device-profile default, so an input alone gives "digital-input" and
    // then "typical-hd".
    if (settings.captureProfile.empty() && !settings.inputPath.empty()) {
        settings.captureProfile = "digital-input";
    }
    const std::string loopback = Variable("EXCLUSIVE_TONE_ENDPOINT_LOOPBACK");
    settings.loopback = loopback == "1";
    if (!loopback.empty() && loopback != "1") {
        reading.error = "EXCLUSIVE_TONE_ENDPOINT_LOOPBACK is not 1: " + loopback;
    }
    if (settings.profile.empty() && !settings.captureProfile.empty()) {
        settings.profile = "typical-hd";
    }

    const std::string seconds = Variable("EXCLUSIVE_TONE_ENDPOINT_SECONDS");
    if (!seconds.empty()) {
        char* end = nullptr;
        settings.length.seconds = std::strtod(seconds.c_str(), &end);
        // This rejects trailing text, so "5s" stops at 's', and the negated range test also
        // rejects NaN, zero and negatives.
        if (*end != '\0' || !(settings.length.seconds > 0.0 && settings.length.seconds < 1e6)) {
            reading.error = "EXCLUSIVE_TONE_ENDPOINT_SECONDS is not a positive number: " + seconds;
        }
    }
    const std::string pacing = Variable("EXCLUSIVE_TONE_ENDPOINT_PACING");
    if (pacing == "fast") {
        settings.length.pacing = virtual_endpoint::Pacing::kOnDemand;
    } else if (!pacing.empty() && pacing != "real-time") {
        reading.error = "EXCLUSIVE_TONE_ENDPOINT_PACING is neither real-time nor fast: " + pacing;
    }
    return reading;
}

}  // namespace endpoint_dll
