#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_stream.h"

// The shape of the samples in a WAV file.
struct AudioFormat {
    enum class Encoding { kInteger, kFloat };

    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint32_t containerBits = 0;  // bits stored per sample: 16, 24 or 32
    std::uint32_t validBits = 0;      // the extensible header's valid bits, else containerBits
    Encoding encoding = Encoding::kInteger;
    bool extensible = false;  // WAVE_FORMAT_EXTENSIBLE header
    std::uint32_t blockAlign = 0;
};

// Converts `count` little-endian samples of `format` to doubles, each exact: integer PCM as its
// two's-complement code in its container, IEEE float as its value.
void DecodeSamples(const std::uint8_t* bytes, std::size_t count, const AudioFormat& format,
                   double* out);

// A WAV recording read in blocks of frames, never whole: RIFF/WAVE, and RF64 or BW64 whose
// sizes beyond 4 GB sit in a "ds64" chunk. Format tag 1 (integer PCM of 16, 24 or 32 bits),
// tag 3 (IEEE float of 32 bits), or WAVE_FORMAT_EXTENSIBLE with either sub-format; any rate
// and up to 65535 channels. Chunks before "data" come in any order ("fmt " first of the two),
// padded to even sizes; the others are skipped. A data size that was never written (0 or
// 0xFFFFFFFF) is read to the end of the stream, and one that claims more than the stream holds
// as far as it goes: whole frames only, with a note saying so. The stream is read in order
// and never seeked, so standard input serves as well as a file.
class AudioInput {
  public:
    // Reads the header up to the samples. Empty on success, else what is wrong.
    std::string Open(ByteStream& stream);

    const AudioFormat& format() const { return format_; }
    // "RIFF", "RF64" or "BW64".
    const std::string& container() const { return container_; }
    // The frames the header promises, when it says (0 when unknown).
    std::uint64_t DeclaredFrames() const { return known_ ? declared_ / format_.blockAlign : 0; }

    // Appends up to `frames` frames to `samples`, interleaved: integer PCM as its
    // two's-complement codes, IEEE float as its values, both exact in a double. Returns the
    // frames read: fewer than asked only at the end of the samples.
    std::size_t Read(std::size_t frames, std::vector<double>& samples);
    // The same into `out`, which has room for `frames` frames.
    std::size_t Read(std::size_t frames, double* out);

    // Once the samples are read: a one-line note on how their end was found, when the header's
    // size did not say it (never written, or past the end of the stream); else empty.
    const std::string& Note() const { return note_; }
    // Whether reading stopped on an error of the stream rather than its end.
    bool Failed() const { return stream_ != nullptr && stream_->Failed(); }

  private:
    // Moves the part of a frame left in the buffer to its front and reads more from the stream;
    // false when no whole frame could be had.
    bool Refill();

    ByteStream* stream_ = nullptr;
    AudioFormat format_;
    std::string container_;
    bool known_ = false;           // the data size is known
    std::uint64_t remaining_ = 0;  // bytes of whole frames not yet read, when known
    std::uint64_t declared_ = 0;
    std::uint64_t readBytes_ = 0;
    bool streamEnded_ = false;
    bool ended_ = false;
    std::string note_;
    // Bytes read ahead: large reads, since each costs a system call; converted a block at a
    // time.
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;    // the next unconverted byte
    std::size_t held_ = 0;  // bytes in the buffer
};
