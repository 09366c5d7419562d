#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "capture_source.h"

// A packet copied off the device, waiting for the check.
struct QueuedPacket {
    std::vector<std::uint8_t> bytes;  // empty when the device flagged it silent
    std::size_t frames = 0;
    bool discontinuity = false;
};

// Packets handed from the thread that reads the device to the thread that checks them. A device
// in exclusive mode holds two periods, a few milliseconds, while the check's first search for
// the tone's counter takes a good part of a second: read on the same thread, the device would
// lose frames there on every run. The queue holds at most `capacity` frames, so memory stays
// bounded: a check that falls further behind holds the reading up, and a device then reports
// its own loss (a discontinuity) as it would for any late reader.
class PacketQueue {
  public:
    explicit PacketQueue(std::uint64_t capacity) : capacity_(capacity) {}

    // Copies `packet` in (`frameBytes` bytes a frame), waiting up to `wait` for room; false
    // when there was none (the packet stays the caller's, to push again).
    bool Push(const CapturePacket& packet, std::size_t frameBytes, std::chrono::milliseconds wait);
    // No more packets will come.
    void Close();
    // Waits up to `wait` for the next packet: true with one; false when there is none yet, with
    // `ended` set once the queue is closed and empty.
    bool Pop(QueuedPacket& packet, std::chrono::milliseconds wait, bool& ended);

  private:
    std::mutex mutex_;
    std::condition_variable ready_;  // a packet was queued, or the queue closed
    std::condition_variable room_;   // a packet was taken
    std::deque<QueuedPacket> packets_;
    std::uint64_t capacity_;
    std::uint64_t held_ = 0;  // frames
    bool closed_ = false;
};
