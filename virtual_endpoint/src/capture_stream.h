#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "loopback_ring.h"
#include "virtual_endpoint/virtual_endpoint.h"

namespace virtual_endpoint {

// One period the capture device filled, as GetBuffer hands it out.
struct CapturePacket {
    std::uint64_t position;  // the stream position of its first frame
    DWORD flags;             // AUDCLNT_BUFFERFLAGS_*
    UINT64 counter;          // the performance counter when it was filled, in 100-ns units
    UINT32 frames;
    std::vector<std::uint8_t> bytes;
};

// The capture device's side of a stream: its buffers, each one period, filled in order from the
// input, and lent to the client one at a time, oldest first. Not thread-safe: the caller guards
// it.
class CaptureStream {
  public:
    enum class PeriodEnd {
        kFilled,   // a buffer was filled: the event is due
        kLost,     // the period's frames were lost (see CaptureConfig::lostPeriodAtFrame)
        kStalled,  // the device filled nothing (see CaptureConfig::stallAtFrame)
        kRemoved,  // the device is gone (see CaptureConfig::removalAtFrame)
        kWaiting,  // a loop's period not yet played: nothing filled this time
    };

    CaptureStream() = default;
    // capacity: how many periods the device's buffers hold (2 in exclusive event mode); loop:
    // the ring it hears instead of its input, or null.
    CaptureStream(const CaptureConfig& device, WORD channels, const WAVEFORMATEXTENSIBLE& format,
                  UINT32 periodFrames, std::size_t capacity, const LoopbackRing* loop);

    // The device fills the next period's buffer. When every buffer is full it overwrites the
    // oldest one not lent (the newest when the oldest is lent): those frames are lost, and the
    // next packet handed out after them carries AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY.
    PeriodEnd EndPeriod(UINT64 counter);
    bool Full() const { return packets_.size() >= capacity_; }
    // Whether a loop has two periods or more played and not yet heard: the device's clock is
    // behind the render device's, and fills another buffer at once.
    bool Behind() const;

    // GetBuffer: the oldest packet, now lent; AUDCLNT_S_BUFFER_EMPTY with none when none is
    // there, AUDCLNT_E_OUT_OF_ORDER when one is lent already.
    HRESULT Lend(const CapturePacket** packet);
    // ReleaseBuffer: 0 frames keeps the lent packet for the next Lend, all of its frames free
    // it; any other count is AUDCLNT_E_INVALID_SIZE, and none lent AUDCLNT_E_OUT_OF_ORDER.
    HRESULT Release(UINT32 frames);
    bool Lent() const { return lent_; }
    // The frames of the next packet to be lent, or 0.
    UINT32 NextPacketFrames() const;
    // Every frame captured and not yet released.
    UINT32 FramesWaiting() const;
    // Frames the device has captured since Start or the last Reset, lost ones included.
    std::uint64_t Position() const { return position_; }
    // The stream starts: a loop's device hears what is played from now on.
    void Listen();
    // Drops what was captured; the stream position begins again at 0, the input goes on.
    void Reset();

  private:
    void Overrun();
    // Fills the next buffer with input's frames from firstFrame on (null input: silence).
    void Fill(UINT64 counter, const CaptureInput* input, std::uint64_t firstFrame);
    PeriodEnd Hear(UINT64 counter);

    const CaptureConfig* device_ = nullptr;
    WORD channels_ = 2;
    WAVEFORMATEXTENSIBLE format_{};
    UINT32 periodFrames_ = 0;
    std::size_t capacity_ = 2;
    std::deque<CapturePacket> packets_;
    bool lent_ = false;
    bool discontinuity_ = false;  // frames were lost since the last packet filled
    bool lostPeriodTaken_ = false;
    std::uint64_t position_ = 0;    // the stream position of the next period
    std::uint64_t inputFrame_ = 0;  // the input frame it begins with
    const LoopbackRing* loop_ = nullptr;
    std::uint64_t lastPlayed_ = 0;  // the loop's frames played, at the last period end
    unsigned quietPeriods_ = 0;     // period ends in a row that found nothing more played
};

}  // namespace virtual_endpoint
