#pragma once

#include <string>
#include <vector>

#include "wasapi_objects.h"

// The capture endpoints as MMDevice shows them.

// Joins this thread to the component runtime (a single-threaded apartment, as the player's
// thread) and creates the device enumerator into `objects`. False with `problem` set.
bool StartEnumerator(WasapiObjects& objects, std::string& problem);

struct CaptureEndpoint {
    std::string name;  // the friendly name
    std::string id;    // the endpoint's id string
};

// Every active capture endpoint, in the enumerator's order. False with `problem` set.
bool ActiveCaptureEndpoints(IMMDeviceEnumerator* enumerator,
                            std::vector<CaptureEndpoint>& endpoints, std::string& problem);

// Puts into `objects.device` the default capture endpoint for the console role (`name` empty),
// or the active capture endpoint whose friendly name or id is `name`. False with `problem` set.
bool ChooseCaptureDevice(WasapiObjects& objects, const std::string& name, std::string& problem);

// The device's friendly name, or its id where it has none to read.
std::string DeviceName(IMMDevice* device);
