#pragma once

#include <string>
#include <vector>

#include "wasapi_objects.h"

// How the capture stream was set up.
struct CaptureStream {
    bool exclusive = false;
    std::vector<BYTE> format;   // the stream's format record (WAVEFORMATEX and its extension)
    REFERENCE_TIME period = 0;  // 100-ns units
    UINT32 bufferFrames = 0;
    // Set when the stream is shared: why exclusive capture was not had.
    std::string sharedBecause;
    // Set when the reading thread is not in the "Pro Audio" scheduling class: why.
    std::string unscheduledBecause;
};

// Activates an audio client on `objects.device` and initialises an event-driven capture stream
// at 48 kHz: exclusive in the widest format the device accepts exactly, with its minimum period
// (aligned once, on a new client, where the device asks); shared with the mix format where no
// format is accepted or exclusive capture is refused. Then the event, the capture service, the
// calling thread (the one that reads) in the "Pro Audio" scheduling class, and Start. False
// with `problem` naming the failing call and its code; a thread the scheduler refuses is not a
// failure (the capture may then miss buffers on a busy machine, and says so).
bool StartCaptureStream(WasapiObjects& objects, CaptureStream& stream, std::string& problem);
