#include "virtual_endpoint/device_ring.h"

#include <algorithm>

namespace virtual_endpoint {

DeviceRing::DeviceRing(std::size_t bufferBytes)
    : queuedBytes_(bufferBytes), playing_(bufferBytes) {}

bool DeviceRing::Lend() {
    if (!free_) return false;
    free_ = false;
    return true;
}

DeviceRing::PeriodEnd DeviceRing::Queue(const std::uint8_t* bytes) {
    std::copy_n(bytes, queuedBytes_.size(), queuedBytes_.begin());
    queued_ = true;
    if (!waiting_) return {};
    return MoveOn();  // a waiting device takes it at once
}

DeviceRing::PeriodEnd DeviceRing::EndPeriod(WhenStarved whenStarved) {
    if (queued_) return MoveOn();
    if (free_ && !announced_) {  // no pre-roll: the free buffer is announced, nothing plays
        announced_ = true;
        return {true, false, false};
    }
    if (whenStarved == WhenStarved::kWait) {
        waiting_ = true;
        return {};
    }
    // The ring runs on: the device reads the buffer it played once more (or, on hardware that
    // clears it, silence). The player's buffer, when it comes, waits for the next period's end.
    if (whenStarved == WhenStarved::kSilence) std::fill(playing_.begin(), playing_.end(), 0);
    return {false, true, true};
}

DeviceRing::PeriodEnd DeviceRing::MoveOn() {
    playing_.swap(queuedBytes_);
    free_ = true;
    queued_ = false;
    announced_ = true;
    waiting_ = false;
    return {true, true, false};
}

void DeviceRing::Reset() {
    free_ = true;
    queued_ = false;
    announced_ = false;
    waiting_ = false;
}

}  // namespace virtual_endpoint
