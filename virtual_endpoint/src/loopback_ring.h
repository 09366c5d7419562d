#pragma once

#include <cstdint>
#include <string>

#include "platform/audio_endpoint.h"

namespace virtual_endpoint {

// A digital loop from the render device to the capture device, across processes: a ring of
// frames in named shared memory. The render device writes every frame it begins to play; a
// capture device reads them from where it started listening. Samples are kept as 32-bit codes,
// left-justified (a 16-bit code's 16 low bits are zero), so that any integer format goes in
// and comes out exactly. One writer at a time; readers never block it.
class LoopbackRing {
  public:
    static constexpr std::uint32_t kFrames = 1u << 16;  // 1.37 s at 48 kHz
    static constexpr std::uint32_t kMaxChannels = 8;
    // Frames a single write may add beyond what was published: more than any period.
    static constexpr std::uint32_t kWriteMargin = 1u << 13;

    // Opens the ring of that name, making it if no process has it open yet.
    explicit LoopbackRing(const std::wstring& name);
    ~LoopbackRing();
    LoopbackRing(const LoopbackRing&) = delete;
    LoopbackRing& operator=(const LoopbackRing&) = delete;
    bool Valid() const { return shared_ != nullptr; }

    // Appends frames of an integer PCM format (16, 24 or 32-bit containers).
    void Write(const std::uint8_t* bytes, std::size_t frames, const WAVEFORMATEXTENSIBLE& format);
    // Frames written since the ring was made.
    std::uint64_t Written() const;
    WORD Channels() const;
    // Copies frames from frame first on as 32-bit left-justified codes, channels per frame;
    // false when any of them is not written yet or was overwritten meanwhile.
    bool Read(std::uint64_t first, std::size_t frames, std::int32_t* codes) const;

  private:
    struct Shared;
    HANDLE mapping_ = nullptr;
    Shared* shared_ = nullptr;
};

}  // namespace virtual_endpoint
