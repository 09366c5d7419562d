#include "endpoint_session.h"

#include <cstdio>

#include "capture_profiles.h"
#include "format_allocation_failure.h"

namespace endpoint_dll {
namespace {

virtual_endpoint::EndpointConfig WithOutputs(virtual_endpoint::EndpointConfig config, bool record,
                                             bool keepPlayed,
                                             std::function<void(long)> referencesChanged) {
    // Recording costs allocations on the player's thread: only when someone reads the calls.
    config.recordCalls = record;
    config.keepPlayed = keepPlayed;
    config.referencesChanged = std::move(referencesChanged);
    // The device of every process in the prefix.
    config.ownedAcrossProcesses = true;
    return config;
}

// One line per underrun, in the endpoint's seconds since Start, the device's frames and the
// refill's milliseconds: "underrun at 0.303012 s, played frame 14544, refill late by 4.512 ms"
// (or "no refill came").
std::string UnderrunLine(const virtual_endpoint::Underrun& underrun) {
    char line[128];
    std::snprintf(line, sizeof line, "underrun at %.6f s, played frame %llu, ", underrun.time / 1e6,
                  static_cast<unsigned long long>(underrun.frame));
    std::string text = line;
    if (underrun.lateBy) {
        std::snprintf(line, sizeof line, "refill late by %.3f ms\n", *underrun.lateBy / 1e3);
        return text + line;
    }
    return text + "no refill came\n";
}

// One line per call, then one per underrun, then how often the device's clock thread was held
// up (see ClockHoldUps) and the time it lost (when it was), then the references the player still
// holds, named by interface when there are any: "outstanding references: 2 (IAudioClient 1,
// IMMDevice 1)".
std::vector<std::uint8_t> CallLog(const virtual_endpoint::EndpointSnapshot& snapshot) {
    std::string log;
    char result[16];
    for (const virtual_endpoint::CallRecord& call : snapshot.calls) {
        std::snprintf(result, sizeof result, "0x%08lx",
                      static_cast<unsigned long>(call.result) & 0xFFFFFFFFul);
        log += call.method + "(" + call.arguments + ") -> " + result + "\n";
    }
    for (const virtual_endpoint::Underrun& underrun : snapshot.underruns) {
        log += UnderrunLine(underrun);
    }
    if (snapshot.clockHoldUps.count > 0) {
        char line[128];
        std::snprintf(line, sizeof line, "device clock held up %llu times, %.3f ms lost in all\n",
                      static_cast<unsigned long long>(snapshot.clockHoldUps.count),
                      snapshot.clockHoldUps.microseconds / 1e3);
        log += line;
    }
    log += "outstanding references: " + std::to_string(snapshot.outstandingReferences);
    std::string held;
    for (const auto& [interfaceName, count] : snapshot.outstandingByInterface) {
        held += (held.empty() ? "" : ", ") + interfaceName + " " + std::to_string(count);
    }
    if (!held.empty()) log += " (" + held + ")";
    log += "\n";  // lines end in \n, as Linux tools read them
    return {log.begin(), log.end()};
}

}  // namespace

void Complain(const std::string& message) {
    const std::string line = "exclusive-tone-endpoint: " + message + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

std::unique_ptr<EndpointSession> EndpointSession::Open(const EndpointSettings& settings,
                                                       std::string& error) {
    std::optional<DeviceProfile> profile = FindDeviceProfile(settings.profile, settings.length);
    if (!profile) {
        error = "no device profile named \"" + settings.profile + "\"; there are " +
                DeviceProfileNames();
        return nullptr;
    }
    if (!settings.captureProfile.empty()) {
        std::optional<virtual_endpoint::CaptureConfig> capture =
            FindCaptureProfile(settings.captureProfile, settings.length.pacing);
        if (!capture) {
            error = "no capture profile named \"" + settings.captureProfile + "\"; there are " +
                    CaptureProfileNames();
            return nullptr;
        }
        if (!settings.inputPath.empty()) {
            std::optional<virtual_endpoint::CaptureInput> input =
                virtual_endpoint::ReadCaptureInput(settings.inputPath, profile->config.channels,
                                                   error);
            if (!input) return nullptr;
            capture->input =
                std::make_shared<const virtual_endpoint::CaptureInput>(std::move(*input));
        }
        capture->loopback = settings.loopback;
        profile->config.capture = std::move(capture);
    }
    profile->config.loopback = settings.loopback;
    std::unique_ptr<EndpointSession> session(new EndpointSession(settings, *profile));
    if (profile->failFormatAllocation) {
        // The spy sees every task-allocator block of the process from here on, and stays
        // registered until the process ends: the session it reads lives as long.
        auto* spy = new FormatAllocationFailure(session->endpoint_, GetCurrentThreadId());
        const HRESULT result = CoRegisterMallocSpy(spy);
        spy->Release();  // the registration holds it from here on, or nobody does
        if (FAILED(result)) {
            error = "cannot register the allocation spy";
            return nullptr;
        }
    }
    return session;
}

EndpointSession::EndpointSession(const EndpointSettings& settings, const DeviceProfile& profile)
    : settings_(settings),
      endpoint_(WithOutputs(
          profile.config, !settings.logPath.empty() || profile.failFormatAllocation,
          !settings.playedPath.empty(), [this](long left) { ReferencesChanged(left); })) {}

HRESULT EndpointSession::GetClassObject(REFIID iid, void** object) {
    return endpoint_.GetClassObject(iid, object);
}

void EndpointSession::ReferencesChanged(long referencesLeft) {
    // On the player's thread, in its own call: the usual locks are safe here, unlike at
    // process exit, under the loader lock, when nothing is written at all.
    if (referencesLeft != 0 && settings_.logPath.empty()) return;
    std::lock_guard<std::mutex> lock(writing_);
    const bool written = referencesLeft == 0 ? WriteOutputs(endpoint_.Snapshot())
                                             : WriteLog(endpoint_.CallSnapshot());
    if (!written) Complain("cannot write the WAV file or the call log");
}

bool EndpointSession::WriteOutputs(const virtual_endpoint::EndpointSnapshot& snapshot) const {
    bool ok = true;
    if (!settings_.wavPath.empty() && snapshot.format) {
        ok = virtual_endpoint::WriteWavFile(settings_.wavPath, *snapshot.format, snapshot.captured);
    }
    if (!settings_.playedPath.empty() && snapshot.format) {
        ok = virtual_endpoint::WriteWavFile(settings_.playedPath, *snapshot.format,
                                            snapshot.played) &&
             ok;
    }
    return WriteLog(snapshot) && ok;
}

bool EndpointSession::WriteLog(const virtual_endpoint::EndpointSnapshot& snapshot) const {
    return settings_.logPath.empty() ||
           virtual_endpoint::WriteWholeFile(settings_.logPath, CallLog(snapshot));
}

}  // namespace endpoint_dll
