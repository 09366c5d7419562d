#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/audio_endpoint.h"

namespace virtual_endpoint {

// Shared mode on a device without a mixer of its own: the platform's audio engine converts
// any integer PCM (16, 24, 32 or 24-in-32 bits) or 32-bit float stream to its mix format
// (32-bit float at the device's rate, with its channels) and the mix to what the device
// plays; it neither resamples nor remixes channels.

// The speakers of a device, or of a plain format, of that many channels (0 for a count the
// engine assigns none).
DWORD ChannelMask(WORD channels);

// The format as an extensible record, when it is integer PCM or float of a kind the engine
// converts, plain (tag 1 or 3) or extensible, with consistent sizes.
std::optional<WAVEFORMATEXTENSIBLE> ConvertibleFormat(const WAVEFORMATEX* format);

// What IsFormatSupported(SHARED) says of format: S_OK when the engine takes it as it is;
// S_FALSE, with the closest format it takes (the same samples at the device's rate and with
// its channels), when only the rate or the channels differ; otherwise
// AUDCLNT_E_UNSUPPORTED_FORMAT.
struct SharedAnswer {
    HRESULT result;
    std::optional<WAVEFORMATEXTENSIBLE> closest;
};
SharedAnswer CheckSharedFormat(const WAVEFORMATEX* format, WORD deviceChannels, DWORD deviceRate);

// Frames of the stream's format as the device plays them: each sample through the mix's
// float, scaled by its channel's volume, then rounded to the device's integer codes (clipped)
// or kept as float when the device plays the mix format itself.
std::vector<std::uint8_t> ThroughMix(const std::uint8_t* frames, std::size_t frameCount,
                                     const WAVEFORMATEXTENSIBLE& stream,
                                     const WAVEFORMATEXTENSIBLE& device,
                                     const std::vector<float>& volumes);

}  // namespace virtual_endpoint
