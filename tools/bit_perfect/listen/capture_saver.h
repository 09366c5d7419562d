#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio_input.h"
#include "byte_sink.h"

// Writes captured frames as a WAV file that stays readable however the capture ends. It starts
// as RIFF/WAVE with a JUNK chunk the size of a ds64 chunk before "fmt "; when the file outgrows
// the 4 GB a RIFF size can say, that chunk becomes ds64 and the file RF64, in place. The sizes
// are rewritten every few seconds of frames and at Finish. When a write fails (a full disk),
// the sizes are made to cover the frames written before it, saving stops, and Problem() says
// so; the caller goes on without it.
class CaptureSaver {
  public:
    // Frames between rewrites of the sizes: 5 s at the format's rate.
    static constexpr std::uint32_t kSecondsBetweenSizes = 5;

    // `sink` must outlive the saver. The format is integer PCM or float, of any container.
    CaptureSaver(ByteSink& sink, const AudioFormat& format, std::string name);
    // Writes the header. False (and Problem() set) when it cannot.
    bool Start();
    // Appends `frames` frames in the format; null `bytes`: that many frames of silence.
    void Append(const std::uint8_t* bytes, std::size_t frames);
    // Writes the final sizes (and the pad byte of an odd data size).
    void Finish();

    bool Saving() const { return saving_; }
    // Set once, when a write failed: what happened and what the file holds.
    const std::string& Problem() const { return problem_; }
    std::uint64_t DataBytes() const { return dataBytes_; }
    bool IsRf64() const { return rf64_; }

  private:
    void Fail(const std::string& what);
    bool WriteSizes();

    ByteSink& sink_;
    AudioFormat format_;
    std::string name_;
    std::uint32_t dataOffset_ = 0;  // where the samples start
    std::uint64_t dataBytes_ = 0;   // of whole frames written
    std::uint64_t sinceSizes_ = 0;  // frames since the sizes were last written
    bool saving_ = false;
    bool rf64_ = false;
    bool finished_ = false;
    std::string problem_;
};
