#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace virtual_endpoint {

// The device's side of an exclusive event-mode stream: a ring of two buffers, each one period
// long. The device always plays one of them once running, so at most one is the player's to
// fill. At each period's end the device moves on to the buffer the player has queued, and the
// one it played becomes free (the event announces it). Not thread-safe: the caller guards it.
class DeviceRing {
  public:
    // What the device does at a period's end when the player has queued nothing.
    enum class WhenStarved {
        kWait,     // on demand: it takes the next buffer the moment it is queued (never glitches)
        kRepeat,   // on its clock: it plays the buffer it has again, as exclusive hardware does
        kSilence,  // on its clock: it plays silence for the period
    };

    struct PeriodEnd {
        bool freed = false;     // a buffer became free: the event is due
        bool played = false;    // the device began playing a period of frames (Playing())
        bool underrun = false;  // nothing was queued and the clock ran on: a glitch
    };

    explicit DeviceRing(std::size_t bufferBytes);

    // The free buffer is lent to the player; false when none is free.
    bool Lend();
    // The player queues the lent buffer's bytes (bufferBytes of them). A device waiting for
    // it takes it at once: then the result is that period's end, as EndPeriod's.
    PeriodEnd Queue(const std::uint8_t* bytes);
    PeriodEnd EndPeriod(WhenStarved whenStarved);
    // The frames the device began playing at the last period end that played.
    const std::vector<std::uint8_t>& Playing() const { return playing_; }
    // Back to the state before Start: one buffer free for the pre-roll, nothing queued.
    void Reset();

  private:
    PeriodEnd MoveOn();

    bool free_ = true;        // one buffer is the player's to fill (or lent to it)
    bool queued_ = false;     // the player has released one that the device has not begun
    bool announced_ = false;  // the event was set for the free one
    bool waiting_ = false;    // a period ended with nothing queued, and the device waits
    std::vector<std::uint8_t> queuedBytes_;
    std::vector<std::uint8_t> playing_;
};

}  // namespace virtual_endpoint
