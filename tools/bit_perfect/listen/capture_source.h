#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio_input.h"

// One packet of captured frames, as the device handed it over: valid until the source's next
// call.
struct CapturePacket {
    const std::uint8_t* bytes = nullptr;  // interleaved, in the source's format; null if silent
    std::size_t frames = 0;
    // The device lost frames before this packet (a glitch of the capture, not of the source).
    bool discontinuity = false;
    // The device flagged the packet as silence: its frames are zero, whatever `bytes` holds.
    bool silent = false;
};

// What a wait for the next packet brought.
enum class CaptureStatus {
    kPacket,   // `packet` holds frames
    kNothing,  // nothing yet (the wait ended so that a stop request can be seen): call again
    kFailed,   // the device failed or stopped delivering; `problem` says how
};

// A capture device opened and started, delivering packets of frames in one fixed format. A
// source is used from one thread; Next waits at most a fraction of a second, so that the
// caller sees a stop request (Ctrl-C, the time limit) promptly. Destroying the source stops
// the stream and releases everything it holds, in order, on every path.
class CaptureSource {
  public:
    virtual ~CaptureSource() = default;

    // The frames' format: rate, channels, container and valid bits, integer or float.
    virtual const AudioFormat& Format() const = 0;
    // A line on how the capture runs, e.g. "exclusive, event-driven, 24 valid bits in 32, 3 ms
    // period, Digital Input (Virtual)".
    virtual std::string Description() const = 0;
    // Waits for the next packet. After kFailed the source delivers nothing more.
    virtual CaptureStatus Next(CapturePacket& packet, std::string& problem) = 0;
};
