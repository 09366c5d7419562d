#pragma once

#include <memory>
#include <string>

#include "capture_source.h"
#include "wasapi_objects.h"
#include "wasapi_stream.h"

// A started WASAPI capture stream as a CaptureSource: each packet read whole with GetBuffer and
// released whole when the caller comes back; the event awaited a slice at a time.
class WasapiCaptureSource : public CaptureSource {
  public:
    // Takes over the started stream's objects; `deviceName` for the description.
    WasapiCaptureSource(std::unique_ptr<WasapiObjects> objects, const CaptureStream& stream,
                        const AudioFormat& format, const std::string& deviceName);

    const AudioFormat& Format() const override { return format_; }
    std::string Description() const override { return description_; }
    CaptureStatus Next(CapturePacket& packet, std::string& problem) override;

  private:
    CaptureStatus Fail(std::string problem, std::string& out);

    std::unique_ptr<WasapiObjects> objects_;
    AudioFormat format_;
    std::string description_;
    bool holding_ = false;  // a packet is lent to the caller
    UINT32 heldFrames_ = 0;
    bool inRound_ = false;  // an event came and GetBuffer has not yet said the buffer is empty
    unsigned quietSlices_ = 0;
    std::string failure_;  // set once the source has failed
};
