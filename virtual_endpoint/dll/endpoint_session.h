#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "endpoint_settings.h"

namespace endpoint_dll {

// The one virtual device of a process that plays on a profile: made when the player first
// asks for the enumerator class, kept until the process ends (never destroyed: an allocation
// spy may read it to the last). It writes the call log, ending with the references the player
// holds, each time the player takes or drops one, and the WAV file each time the player lets
// go of the device's last object. Nothing is written as the process ends: a player that
// leaks leaves the log as of its last reference, and no WAV file.
class EndpointSession {
  public:
    // The session for the settings' profile, or null with error set when there is no such
    // profile or the profile's set-up fails.
    static std::unique_ptr<EndpointSession> Open(const EndpointSettings& settings,
                                                 std::string& error);
    EndpointSession(const EndpointSession&) = delete;
    EndpointSession& operator=(const EndpointSession&) = delete;

    HRESULT GetClassObject(REFIID iid, void** object);

  private:
    EndpointSession(const EndpointSettings& settings, const DeviceProfile& profile);

    // Writes the WAV files of every frame received and of every frame played (when a stream was
    // initialised) and the call log, ending with the underruns and the references the player
    // still holds; false when a file failed.
    bool WriteOutputs(const virtual_endpoint::EndpointSnapshot& snapshot) const;
    bool WriteLog(const virtual_endpoint::EndpointSnapshot& snapshot) const;
    void ReferencesChanged(long referencesLeft);

    const EndpointSettings settings_;
    std::mutex writing_;  // references may change on any thread
    virtual_endpoint::VirtualEndpoint endpoint_;
};

// Writes message to standard error through the system's own call, which takes no lock of this
// process.
void Complain(const std::string& message);

}  // namespace endpoint_dll
