/*
 * Parses a RIFF/WAVE, RF64 or BW64 header chunk by chunk from a forward-only ByteStream, checks
 * the fmt chunk, and then serves the data chunk's samples as doubles, in whole frames only. Open
 * walks the chunks up to "data". On the way it fills format_, declared_, known_ and remaining_ and
 * sizes the buffer bytes_. Open must succeed before Read yields anything. Read converts buffered
 * frames through DecodeSamples, and Refill compacts the buffer and tops it up from the stream,
 * counting the data bytes left and noting when the stream ends before the declared size.
 */
#include "audio_input.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The tail shared by KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT after their first two bytes,
// which hold the format tag (1 or 3).
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint32_t kUnwritten = 0xFFFFFFFF;
constexpr std::size_t kBufferBytes = 1 << 20;

// Builds the value from the last byte down, so the bytes 0x34 0x12 give 0x1234; count is at most
// 8.
std::uint64_t LittleEndian(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

bool Tag(const std::uint8_t* bytes, const char* tag) { return std::memcmp(bytes, tag, 4) == 0; }

// A short read, whether at the end or on an error, counts as failure, and callers report it as the
// file running out.
bool ReadExactly(ByteStream& stream, std::uint8_t* out, std::size_t count) {
    return stream.Read(out, count) == count;
}

// Reads and drops `count` bytes; false when the stream ends first.
bool Skip(ByteStream& stream, std::uint64_t count) {
    std::uint8_t scrap[4096];
    while (count > 0) {
        // Reads at most the 4096-byte scrap at a time, so a skip of 10000 bytes reads 4096, 4096,
        // then 1808.
        const std::size_t step =
            count < sizeof scrap ? static_cast<std::size_t>(count) : sizeof scrap;
        if (stream.Read(scrap, step) != step) return false;
        count -= step;
    }
    return true;
}

// Returns an empty string when the format is usable, else the reason; `format` may be partly
// filled when it fails.
std::string ParseFormat(const std::uint8_t* chunk, std::uint64_t size, AudioFormat& format) {
    if (size < 16) return "fmt chunk shorter than 16 bytes";
    auto tag = static_cast<std::uint16_t>(LittleEndian(chunk, 2));
    format.channels = static_cast<std::uint32_t>(LittleEndian(chunk + 2, 2));
    format.sampleRate = static_cast<std::uint32_t>(LittleEndian(chunk + 4, 4));
    format.blockAlign = static_cast<std::uint32_t>(LittleEndian(chunk + 12, 2));
    format.containerBits = static_cast<std::uint32_t>(LittleEndian(chunk + 14, 2));
    // Only the extensible header overrides this default.
    format.validBits = format.containerBits;
    if (tag == kFormatExtensible) {
        if (size < 40) return "extensible fmt chunk shorter than 40 bytes";
        format.extensible = true;
        format.validBits = static_cast<std::uint32_t>(LittleEndian(chunk + 18, 2));
        // In the extensible header the real tag is the first two bytes of the sub-format at offset
        // 24, and the next 14 bytes must equal the shared tail.
        tag = static_cast<std::uint16_t>(LittleEndian(chunk + 24, 2));
        if ((tag != kFormatPcm && tag != kFormatFloat) ||
            std::memcmp(chunk + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) {
            return "extensible sub-format is neither integer PCM nor IEEE float";
        }
    } else if (tag != kFormatPcm && tag != kFormatFloat) {
        return "format tag " + std::to_string(tag) + " is neither integer PCM nor IEEE float";
    }
    format.encoding =
        tag == kFormatFloat ? AudioFormat::Encoding::kFloat : AudioFormat::Encoding::kInteger;
    const std::uint32_t bits = format.containerBits;
    if (tag == kFormatFloat && bits != 32) {
        return std::to_string(bits) + "-bit float samples (32 expected)";
    }
    if (bits != 16 && bits != 24 && bits != 32) {
        return std::to_string(bits) + "-bit samples (16, 24 or 32 expected)";
    }
    if (format.channels == 0 || format.sampleRate == 0) return "no channels or no sample rate";
    // Two channels of 24 bits need a block align of 6; frames are consumed in blockAlign steps, so
    // a mismatch would misplace every sample.
    if (format.blockAlign != format.channels * bits / 8) return "block align mismatch";
    if (format.validBits == 0 || format.validBits > bits) return "bad valid-bits field";
    return {};
}

}  // namespace

void DecodeSamples(const std::uint8_t* in, std::size_t count, const AudioFormat& format,
                   double* out) {
    if (format.encoding == AudioFormat::Encoding::kFloat) {
        for (std::size_t i = 0; i < count; ++i, in += 4) {
            const auto raw = static_cast<std::uint32_t>(LittleEndian(in, 4));
            float value;
            std::memcpy(&value, &raw, sizeof value);
            out[i] = static_cast<double>(value);
        }
    } else if (format.containerBits == 16) {
        for (std::size_t i = 0; i < count; ++i, in += 2) {
            // `in[1] << 8` promotes to int, and the cast through uint16 to int16 restores the
            // sign: bytes 0xFF 0xFF give -1.
            out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(in[0] | in[1] << 8));
        }
    } else if (format.containerBits == 24) {
        for (std::size_t i = 0; i < count; ++i, in += 3) {
            const std::uint32_t raw =
                std::uint32_t{in[0]} << 8 | std::uint32_t{in[1]} << 16 | std::uint32_t{in[2]} << 24;
            // The code in the top 24 bits of an int32: an arithmetic shift brings it down.
            out[i] = static_cast<double>(static_cast<std::int32_t>(raw) >> 8);
        }
    } else {
        // The cast to int32 turns 0xFFFFFFFF into -1; every int32 is exact in a double.
        for (std::size_t i = 0; i < count; ++i, in += 4) {
            out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(LittleEndian(in, 4)));
        }
    }
}

std::string AudioInput::Open(ByteStream& stream) {
    // Kept even when Open fails; Read still returns 0 then, because bytes_ stays empty.
    stream_ = &stream;
    std::uint8_t header[12];
    if (!ReadExactly(stream, header, sizeof header) || !Tag(header + 8, "WAVE") ||
        !(Tag(header, "RIFF") || Tag(header, "RF64") || Tag(header, "BW64"))) {
        return "not a RIFF/WAVE, RF64 or BW64 file";
    }
    container_.assign(reinterpret_cast<const char*>(header), 4);
    // Only RF64 and BW64 honour a ds64 chunk and the 0xFFFFFFFF size placeholder.
    const bool wide = container_ != "RIFF";
    std::uint64_t wideDataSize = 0;
    bool haveWideSize = false;
    bool haveFormat = false;
    for (;;) {
        std::uint8_t chunk[8];
        // A stream ending between chunks leaves the loop and yields "no data chunk" or "no fmt
        // chunk".
        if (!ReadExactly(stream, chunk, sizeof chunk)) break;
        const std::uint64_t size = LittleEndian(chunk + 4, 4);
        // An odd-sized chunk carries one pad byte: a 7-byte chunk occupies 8.
        const std::uint64_t padded = size + (size & 1u);
        if (Tag(chunk, "fmt ")) {
            // The fields read lie in the first 40 bytes; the rest (cbSize extras) is skipped.
            std::uint8_t body[40] = {};
            const std::size_t kept =
                size < sizeof body ? static_cast<std::size_t>(size) : sizeof body;
            if (!ReadExactly(stream, body, kept) || !Skip(stream, padded - kept)) {
                return "fmt chunk runs past the end of the file";
            }
            // The declared size, not `kept`, is passed, so a chunk shorter than 16 or 40 bytes is
            // rejected rather than read from the zero fill.
            const std::string problem = ParseFormat(body, size, format_);
            if (!problem.empty()) return problem;
            haveFormat = true;
        } else if (wide && Tag(chunk, "ds64")) {
            std::uint8_t body[16];
            if (size < 16) return "ds64 chunk shorter than 16 bytes";
            if (!ReadExactly(stream, body, sizeof body) || !Skip(stream, padded - sizeof body)) {
                return "ds64 chunk runs past the end of the file";
            }
            // The data size is the second 64-bit field of the ds64 body.
            wideDataSize = LittleEndian(body + 8, 8);
            haveWideSize = true;
        } else if (Tag(chunk, "data")) {
            if (!haveFormat) return "data chunk before the fmt chunk";
            declared_ = size;
            if (wide && size == kUnwritten) {
                if (!haveWideSize) return "RF64 data chunk without a ds64 chunk";
                declared_ = wideDataSize;
            }
            // The size counts as unknown when it is 0, or the placeholder in plain RIFF; an
            // all-ones ds64 value is treated the same way just below.
            known_ = declared_ != 0 && !(size == kUnwritten && !wide);
            if (known_ && wide && declared_ == ~std::uint64_t{0}) known_ = false;
            if (!known_) {
                note_ =
                    "the data chunk's size was never written: read to the end, whole frames only";
            }
            // A trailing partial frame is never read: 1003 declared bytes with a block align of 4
            // leave 1000. blockAlign is non-zero here because ParseFormat required channels and at
            // least 16 bits.
            remaining_ = declared_ - declared_ % format_.blockAlign;
            // No more than the samples need: a short file is read in one go, without clearing
            // a megabyte first.
            const std::uint64_t wanted =
                known_ && remaining_ < kBufferBytes ? remaining_ : kBufferBytes;
            // At least two frames, so bytes_ is non-empty (Read's sign of a successful Open) and
            // can hold a whole frame even when remaining_ is tiny or 0.
            bytes_.resize(
                std::max<std::size_t>(static_cast<std::size_t>(wanted), 2 * format_.blockAlign));
            return {};
        } else if (!Skip(stream, padded)) {
            break;
        }
    }
    return haveFormat ? "no data chunk" : "no fmt chunk";
}

std::size_t AudioInput::Read(std::size_t frames, std::vector<double>& samples) {
    const std::size_t first = samples.size();
    // Grows by the whole request, then trims to the frames actually read, so earlier contents stay
    // and a short read leaves no stale tail.
    samples.resize(first + frames * format_.channels);
    const std::size_t done = Read(frames, samples.data() + first);
    samples.resize(first + done * format_.channels);
    return done;
}

std::size_t AudioInput::Read(std::size_t frames, double* out) {
    // Once ended_ is set, every later call returns 0.
    if (stream_ == nullptr || bytes_.empty() || ended_ || frames == 0) return 0;
    const std::size_t block = format_.blockAlign;
    std::size_t done = 0;
    while (done < frames) {
        // Refills only when less than one whole frame is left unconverted; a failed refill ends
        // reading for good.
        if (held_ - at_ < block && !Refill()) {
            ended_ = true;
            break;
        }
        // With 10 bytes held and a 4-byte block, 2 frames are converted, and the 2 left over wait
        // for Refill to move them to the front.
        const std::size_t whole = std::min((held_ - at_) / block, frames - done);
        DecodeSamples(bytes_.data() + at_, whole * format_.channels, format_, out);
        const std::size_t count = whole * format_.channels;
        out += count;
        at_ += whole * block;
        done += whole;
    }
    return done;
}

bool AudioInput::Refill() {
    const std::size_t block = format_.blockAlign;
    // memmove, because the leftover bytes and the front of the buffer can overlap.
    std::memmove(bytes_.data(), bytes_.data() + at_, held_ - at_);
    held_ -= at_;
    at_ = 0;
    // With a known size, room is capped at remaining_, so bytes past the data chunk are never
    // read; room 0 means the data is used up.
    while (held_ < block && !streamEnded_) {
        std::size_t room = bytes_.size() - held_;
        if (known_ && remaining_ < room) room = static_cast<std::size_t>(remaining_);
        if (room == 0) return false;
        const std::size_t got = stream_->Read(bytes_.data() + held_, room);
        readBytes_ += got;
        if (known_) remaining_ -= got;
        held_ += got;
        // The stream's Read returns fewer bytes only at its end or on an error; the note for an
        // unknown size was already set in Open.
        if (got < room) {
            streamEnded_ = true;
            if (known_) {
                note_ = "the data chunk claims " + std::to_string(declared_) +
                        " bytes, the file ends after " + std::to_string(readBytes_) +
                        ": read to the last whole frame";
            }
        }
    }
    // Bytes of a partial frame left at the end of the stream are dropped.
    return held_ >= block;
}
