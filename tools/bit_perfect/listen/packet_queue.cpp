/*
 * Passes captured packets from the reading thread to the checking thread under one mutex. Push
 * copies a packet in and wakes the reader through ready_. Pop moves the oldest packet out and
 * wakes the writer through room_. Close lets Pop report the end once the queue has drained.
 */
#include "packet_queue.h"

#include <utility>

bool PacketQueue::Push(const CapturePacket& packet, std::size_t frameBytes,
                       std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A packet larger than the whole queue waits only for an empty one.
    const auto fits = [&] { return held_ == 0 || held_ + packet.frames <= capacity_; };
    if (!room_.wait_for(lock, wait, fits)) return false;
    QueuedPacket queued;
    // A silent packet, or one without bytes, is queued with its frame count only and an empty
    // vector.
    if (!packet.silent && packet.bytes != nullptr)
        queued.bytes.assign(packet.bytes, packet.bytes + packet.frames * frameBytes);
    queued.frames = packet.frames;
    queued.discontinuity = packet.discontinuity;
    held_ += packet.frames;
    packets_.push_back(std::move(queued));
    ready_.notify_one();
    return true;
}

void PacketQueue::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_one();
}

bool PacketQueue::Pop(QueuedPacket& packet, std::chrono::milliseconds wait, bool& ended) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_for(lock, wait, [this] { return !packets_.empty() || closed_; });
    // Set only when the queue is both closed and drained, so packets pushed before Close are still
    // delivered.
    ended = packets_.empty() && closed_;
    if (packets_.empty()) return false;
    packet = std::move(packets_.front());
    packets_.pop_front();
    held_ -= packet.frames;
    room_.notify_one();
    return true;
}
