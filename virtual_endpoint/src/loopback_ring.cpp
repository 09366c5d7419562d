#include "loopback_ring.h"

namespace virtual_endpoint {

struct LoopbackRing::Shared {
    volatile LONGLONG written;  // published after the frames it counts
    volatile LONG channels;
    std::int32_t codes[kFrames * kMaxChannels];
};

namespace {

LONGLONG Load(const volatile LONGLONG& value) {
    // A full barrier on both sides, and a single 64-bit read also on a 32-bit processor.
    return InterlockedCompareExchange64(const_cast<volatile LONGLONG*>(&value), 0, 0);
}

void Store(volatile LONGLONG& value, LONGLONG next) {
    LONGLONG seen = Load(value);
    for (LONGLONG was; (was = InterlockedCompareExchange64(&value, next, seen)) != seen;)
        seen = was;
}

}  // namespace

LoopbackRing::LoopbackRing(const std::wstring& name) {
    // Zero-filled when made; the last handle closed frees it.
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Shared),
                                  name.c_str());
    if (mapping_ == nullptr) return;
    shared_ = static_cast<Shared*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
}

LoopbackRing::~LoopbackRing() {
    if (shared_ != nullptr) UnmapViewOfFile(shared_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
}

void LoopbackRing::Write(const std::uint8_t* bytes, std::size_t frames,
                         const WAVEFORMATEXTENSIBLE& format) {
    if (shared_ == nullptr) return;
    const WORD channels = format.Format.nChannels;
    const std::size_t sampleBytes = format.Format.wBitsPerSample / 8u;
    if (channels > kMaxChannels || sampleBytes < 2 || sampleBytes > 4) return;
    InterlockedExchange(&shared_->channels, channels);
    auto frame = static_cast<std::uint64_t>(Load(shared_->written));
    for (std::size_t index = 0; index < frames; ++index, ++frame) {
        std::int32_t* const slot = shared_->codes + (frame % kFrames) * channels;
        for (WORD channel = 0; channel < channels; ++channel) {
            const std::uint8_t* sample = bytes + (index * channels + channel) * sampleBytes;
            std::uint32_t raw = 0;
            for (std::size_t byte = 0; byte < sampleBytes; ++byte) {
                raw |= std::uint32_t{sample[byte]} << (8 * (4 - sampleBytes + byte));
            }
            slot[channel] = static_cast<std::int32_t>(raw);
        }
    }
    Store(shared_->written, static_cast<LONGLONG>(frame));
}

std::uint64_t LoopbackRing::Written() const {
    return shared_ == nullptr ? 0 : static_cast<std::uint64_t>(Load(shared_->written));
}

WORD LoopbackRing::Channels() const {
    return shared_ == nullptr ? 0 : static_cast<WORD>(shared_->channels);
}

bool LoopbackRing::Read(std::uint64_t first, std::size_t frames, std::int32_t* codes) const {
    const WORD channels = Channels();
    if (channels == 0 || first + frames > Written()) return false;
    for (std::size_t index = 0; index < frames; ++index) {
        const std::int32_t* const slot = shared_->codes + ((first + index) % kFrames) * channels;
        for (WORD channel = 0; channel < channels; ++channel) {
            codes[index * channels + channel] = slot[channel];
        }
    }
    // The writer may have come round to these frames while they were copied: it publishes a
    // write after its frames, so a write in progress may reach past what Written says.
    return Written() + kWriteMargin <= first + kFrames;
}

}  // namespace virtual_endpoint
