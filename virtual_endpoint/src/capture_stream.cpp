/*
 * Builds the capture device's queue of packets, one period each, from a recorded input or from a
 * render device's loop, and lends them to the client one at a time. EndPeriod runs at each
 * period's end and, by the device's settings, reports removal or a stall at a frame position,
 * drops one period as lost, listens to the loop through Hear, or fills from the input. Fill
 * encodes a period into a new packet, first making room through Overrun when Full says so. Lend
 * and Release pair to hand out the front packet, and Reset empties the queue and restarts the
 * position.
 */
#include "capture_stream.h"

#include <algorithm>
#include <cstring>

#include "capture_codes.h"

namespace virtual_endpoint {

CaptureStream::CaptureStream(const CaptureConfig& device, WORD channels,
                             const WAVEFORMATEXTENSIBLE& format, UINT32 periodFrames,
                             std::size_t capacity, const LoopbackRing* loop)
    : device_(&device),
      channels_(channels),
      format_(format),
      periodFrames_(periodFrames),
      capacity_(capacity),
      loop_(loop) {}

CaptureStream::PeriodEnd CaptureStream::EndPeriod(UINT64 counter) {
    const CaptureConfig& device = *device_;
    // Removal is checked before a stall, so both set at one frame report removal; position_ counts
    // every frame produced, lost periods included.
    if (device.removalAtFrame && position_ >= *device.removalAtFrame) return PeriodEnd::kRemoved;
    if (device.stallAtFrame && position_ >= *device.stallAtFrame) return PeriodEnd::kStalled;
    if (loop_ != nullptr) return Hear(counter);
    const std::uint64_t lostAt = device.lostPeriodAtFrame.value_or(0);
    // The lost period is the one whose frames hold lostAt: with 480-frame periods and lostAt 1000,
    // the period starting at 960 is lost, once, and the next packet carries the discontinuity
    // flag.
    if (device.lostPeriodAtFrame && !lostPeriodTaken_ && lostAt >= position_ &&
        lostAt < position_ + periodFrames_) {
        lostPeriodTaken_ = true;
        discontinuity_ = true;
        // Both counters move on, so that period's input is skipped rather than delayed.
        position_ += periodFrames_;
        inputFrame_ += periodFrames_;
        return PeriodEnd::kLost;
    }
    // inputFrame_ advances by a whole period even when the input had fewer frames left.
    Fill(counter, device.input.get(), inputFrame_);
    inputFrame_ += periodFrames_;
    return PeriodEnd::kFilled;
}

void CaptureStream::Fill(UINT64 counter, const CaptureInput* input, std::uint64_t firstFrame) {
    if (Full()) Overrun();
    CapturePacket packet{position_, 0, counter, periodFrames_, {}};
    packet.bytes.resize(std::size_t{periodFrames_} * format_.Format.nBlockAlign);
    EncodeFrames(input, channels_, firstFrame, periodFrames_, format_, packet.bytes.data());
    // The flag marks only the first packet after lost frames, then clears.
    if (discontinuity_) packet.flags |= AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
    discontinuity_ = false;
    packets_.push_back(std::move(packet));
    position_ += periodFrames_;
}

CaptureStream::PeriodEnd CaptureStream::Hear(UINT64 counter) {
    const std::uint64_t played = loop_->Written();
    // A render device of other channels is no signal this device can take.
    if (loop_->Channels() != channels_) inputFrame_ = std::max(inputFrame_, played);
    const std::uint64_t waiting = played - std::min(played, inputFrame_);
    // A period not played whole yet is waited for while the render device plays on; when it
    // has played nothing for three periods the signal has stopped, and what there is of it
    // comes with silence after it.
    quietPeriods_ = played == lastPlayed_ ? quietPeriods_ + 1 : 0;
    lastPlayed_ = played;
    if (waiting < periodFrames_ && quietPeriods_ < 3) return PeriodEnd::kWaiting;
    const auto frames = static_cast<UINT32>(std::min<std::uint64_t>(waiting, periodFrames_));
    std::vector<std::int32_t> codes(std::size_t{periodFrames_} * channels_, 0);
    if (frames > 0 && !loop_->Read(inputFrame_, frames, codes.data())) {
        // Overwritten before it was heard: lost, and the device goes on from the newest period.
        discontinuity_ = true;
        // One period back from the newest, floored at zero: with 4800 written and 480-frame
        // periods the next read starts at 4320.
        inputFrame_ = played - std::min<std::uint64_t>(played, periodFrames_);
        return PeriodEnd::kLost;
    }
    // The loop's codes are 32-bit, and this one-period input is read from its own frame 0.
    CaptureInput heard{32, std::vector<std::uint8_t>(codes.size() * sizeof codes[0])};
    std::memcpy(heard.bytes.data(), codes.data(), heard.bytes.size());  // little-endian
    Fill(counter, &heard, 0);
    // Advances by the frames heard, not a whole period, so a partial period leaves no gap.
    inputFrame_ += frames;
    return PeriodEnd::kFilled;
}

bool CaptureStream::Behind() const {
    // Behind once the loop has written two or more periods past what this device has taken.
    return loop_ != nullptr && loop_->Written() >= inputFrame_ + 2 * periodFrames_;
}

void CaptureStream::Listen() {
    // Starts at the loop's present, so frames written before listening are never heard.
    if (loop_ != nullptr) inputFrame_ = loop_->Written();
}

void CaptureStream::Overrun() {
    // With nothing lent the oldest packet goes; a lent front packet must stay, so the newest goes
    // instead, and with only the lent packet queued nothing is dropped.
    if (!lent_) {
        packets_.pop_front();
        // The oldest left follows the lost frames; with none left, the one about to be filled.
        if (!packets_.empty()) {
            packets_.front().flags |= AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
        } else {
            discontinuity_ = true;
        }
    } else if (packets_.size() > 1) {
        packets_.pop_back();
        discontinuity_ = true;
    }
}

HRESULT CaptureStream::Lend(const CapturePacket** packet) {
    *packet = nullptr;
    // A second Lend before a Release is refused; an empty queue answers with a success code and a
    // null packet.
    if (lent_) return AUDCLNT_E_OUT_OF_ORDER;
    if (packets_.empty()) return AUDCLNT_S_BUFFER_EMPTY;
    lent_ = true;
    *packet = &packets_.front();
    return S_OK;
}

HRESULT CaptureStream::Release(UINT32 frames) {
    if (!lent_) return AUDCLNT_E_OUT_OF_ORDER;
    // Releasing 0 keeps the packet at the front to be lent again; any other count must be the
    // whole packet.
    if (frames != 0 && frames != packets_.front().frames) return AUDCLNT_E_INVALID_SIZE;
    lent_ = false;
    if (frames != 0) packets_.pop_front();
    return S_OK;
}

UINT32 CaptureStream::NextPacketFrames() const {
    // A lent packet still sits at the front, so the next one the client gets is the second.
    const std::size_t next = lent_ ? 1 : 0;
    return packets_.size() > next ? packets_[next].frames : 0;
}

UINT32 CaptureStream::FramesWaiting() const {
    UINT32 frames = 0;
    // The sum includes a packet that is lent and not yet released.
    for (const CapturePacket& packet : packets_) frames += packet.frames;
    return frames;
}

void CaptureStream::Reset() {
    // inputFrame_ and the lost-period and quiet-period state are kept, so a restarted stream goes
    // on in its input where it stopped.
    packets_.clear();
    lent_ = false;
    discontinuity_ = false;
    position_ = 0;
}

}  // namespace virtual_endpoint
