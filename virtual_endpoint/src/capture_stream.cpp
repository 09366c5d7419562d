#include "capture_stream.h"

#include "capture_codes.h"

namespace virtual_endpoint {

CaptureStream::CaptureStream(const CaptureConfig& device, WORD channels,
                             const WAVEFORMATEXTENSIBLE& format, UINT32 periodFrames,
                             std::size_t capacity)
    : device_(&device),
      channels_(channels),
      format_(format),
      periodFrames_(periodFrames),
      capacity_(capacity) {}

CaptureStream::PeriodEnd CaptureStream::EndPeriod(UINT64 counter) {
    const CaptureConfig& device = *device_;
    if (device.removalAtFrame && position_ >= *device.removalAtFrame) return PeriodEnd::kRemoved;
    if (device.stallAtFrame && position_ >= *device.stallAtFrame) return PeriodEnd::kStalled;
    const std::uint64_t lostAt = device.lostPeriodAtFrame.value_or(0);
    if (device.lostPeriodAtFrame && !lostPeriodTaken_ && lostAt >= position_ &&
        lostAt < position_ + periodFrames_) {
        lostPeriodTaken_ = true;
        discontinuity_ = true;
        position_ += periodFrames_;
        inputFrame_ += periodFrames_;
        return PeriodEnd::kLost;
    }
    if (Full()) Overrun();
    CapturePacket packet{position_, 0, counter, periodFrames_, {}};
    packet.bytes.resize(std::size_t{periodFrames_} * format_.Format.nBlockAlign);
    EncodeFrames(device.input.get(), channels_, inputFrame_, periodFrames_, format_,
                 packet.bytes.data());
    if (discontinuity_) packet.flags |= AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
    discontinuity_ = false;
    packets_.push_back(std::move(packet));
    position_ += periodFrames_;
    inputFrame_ += periodFrames_;
    return PeriodEnd::kFilled;
}

void CaptureStream::Overrun() {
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
    if (lent_) return AUDCLNT_E_OUT_OF_ORDER;
    if (packets_.empty()) return AUDCLNT_S_BUFFER_EMPTY;
    lent_ = true;
    *packet = &packets_.front();
    return S_OK;
}

HRESULT CaptureStream::Release(UINT32 frames) {
    if (!lent_) return AUDCLNT_E_OUT_OF_ORDER;
    if (frames != 0 && frames != packets_.front().frames) return AUDCLNT_E_INVALID_SIZE;
    lent_ = false;
    if (frames != 0) packets_.pop_front();
    return S_OK;
}

UINT32 CaptureStream::NextPacketFrames() const {
    const std::size_t next = lent_ ? 1 : 0;
    return packets_.size() > next ? packets_[next].frames : 0;
}

UINT32 CaptureStream::FramesWaiting() const {
    UINT32 frames = 0;
    for (const CapturePacket& packet : packets_) frames += packet.frames;
    return frames;
}

void CaptureStream::Reset() {
    packets_.clear();
    lent_ = false;
    discontinuity_ = false;
    position_ = 0;
}

}  // namespace virtual_endpoint
