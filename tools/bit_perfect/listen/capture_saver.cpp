/*
 * Start lays out the whole header in memory, writes it in one append and records where the samples
 * begin; Append then streams frames through the sink and calls WriteSizes every few seconds of
 * frames; Finish adds the pad byte and writes the sizes a last time. WriteSizes only overwrites
 * bytes already written, so it relies on dataOffset_ from Start, and Append does nothing until
 * Start has set saving_. Any failed write goes through Fail, which stops saving and still tries to
 * make the sizes cover what reached the sink.
 */
#include "capture_saver.h"

#include <algorithm>
#include <vector>

namespace {

// 8 + 8 + 8 bytes for the three 64-bit sizes plus 4 for the table length: 28.
constexpr std::uint32_t kDs64Body = 28;  // RIFF, data and sample-count sizes, table length
constexpr std::uint64_t kLargestRiffSize = 0xFFFFFFFF;

// Little-endian, low byte first: Put(out, 0x1234, 2) pushes 0x34 then 0x12; bytes above `bytes`
// are dropped.
void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Exactly four characters, never the string's terminator.
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// The fmt chunk's body: WAVE_FORMAT_EXTENSIBLE where plain PCM cannot say the format (valid
// bits short of the container, more than two channels), else tag 1 or 3.
std::vector<std::uint8_t> FormatBody(const AudioFormat& format) {
    const bool isFloat = format.encoding == AudioFormat::Encoding::kFloat;
    // 24 valid bits in a 32-bit container, or 6 channels, take the extensible form; 16-bit stereo
    // takes tag 1.
    const bool extensible = format.validBits != format.containerBits || format.channels > 2;
    // Bytes per frame: 2 channels of 24-bit containers make 6.
    const std::uint32_t block = format.channels * format.containerBits / 8;
    std::vector<std::uint8_t> body;
    Put(body, extensible ? 0xFFFE : isFloat ? 3 : 1, 2);
    Put(body, format.channels, 2);
    Put(body, format.sampleRate, 4);
    // The byte rate is multiplied in 64 bits; at 48000 Hz and an 8-byte block it is 384000.
    Put(body, std::uint64_t{format.sampleRate} * block, 4);
    Put(body, block, 2);
    Put(body, format.containerBits, 2);
    if (extensible) {
        // Extension size: valid bits 2 + channel mask 4 + subformat tag 2 + tail 14 = 22.
        Put(body, 22, 2);
        Put(body, format.validBits, 2);
        Put(body, 0, 4);  // no speaker positions
        // KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT.
        const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // The subformat begins with the same 1 or 3 as a plain format tag, then the fixed tail.
        Put(body, isFloat ? 3 : 1, 2);
        body.insert(body.end(), tail, tail + sizeof tail);
    }
    return body;
}

}  // namespace

CaptureSaver::CaptureSaver(ByteSink& sink, const AudioFormat& format, std::string name)
    : sink_(sink), format_(format), name_(std::move(name)) {
    // Recomputed here whatever the caller passed, because Append multiplies by it and WriteSizes
    // divides by it.
    format_.blockAlign = format.channels * format.containerBits / 8;
}

bool CaptureSaver::Start() {
    const std::vector<std::uint8_t> fmt = FormatBody(format_);
    std::vector<std::uint8_t> header;
    PutTag(header, "RIFF");
    Put(header, 0, 4);  // written with the data's size
    PutTag(header, "WAVE");
    // Room for a ds64 chunk, should the file outgrow RIFF.
    PutTag(header, "JUNK");
    Put(header, kDs64Body, 4);
    // Zero bytes at offset 12, 36 in all with their tag and size, which the RF64 head later
    // overwrites exactly: RF64, size, WAVE, ds64, 28 and the 28-byte body.
    header.resize(header.size() + kDs64Body);
    PutTag(header, "fmt ");
    Put(header, fmt.size(), 4);
    header.insert(header.end(), fmt.begin(), fmt.end());
    PutTag(header, "data");
    Put(header, 0, 4);
    // With a 16-byte fmt body: 12 + 36 + 8 + 16 + 8 = 80, and the data size field sits at 76.
    dataOffset_ = static_cast<std::uint32_t>(header.size());
    saving_ = true;
    if (!sink_.Append(header.data(), header.size())) {
        Fail("cannot write its header");
        return false;
    }
    return true;
}

void CaptureSaver::Append(const std::uint8_t* bytes, std::size_t frames) {
    if (!saving_) return;
    // Four frames of 16-bit stereo give 4 × 4 = 16 bytes.
    const std::size_t count = frames * format_.blockAlign;
    bool ok;
    if (bytes != nullptr) {
        ok = sink_.Append(bytes, count);
    } else {
        // Value-initialised, so all zero bytes.
        const std::vector<std::uint8_t> silence(count);
        ok = sink_.Append(silence.data(), count);
    }
    if (!ok) {
        Fail("writing failed after " + std::to_string(dataBytes_) +
             " bytes of samples (is the disk full?)");
        return;
    }
    // Counted only after the sink took every byte, so the sizes never cover bytes that failed.
    dataBytes_ += count;
    sinceSizes_ += frames;
    // At 48000 Hz the sizes are rewritten after every 240000 frames.
    if (sinceSizes_ >= std::uint64_t{kSecondsBetweenSizes} * format_.sampleRate) {
        sinceSizes_ = 0;
        if (!WriteSizes()) Fail("cannot write its sizes");
    }
}

void CaptureSaver::Finish() {
    if (!saving_ || finished_) return;
    finished_ = true;
    // A chunk's body is padded to an even length; the pad byte stays out of dataBytes_ but
    // WriteSizes counts it in the RIFF size.
    if (dataBytes_ % 2 == 1) {
        const std::uint8_t pad = 0;
        if (!sink_.Append(&pad, 1)) {
            Fail("cannot write its last byte");
            return;
        }
    }
    if (!WriteSizes()) Fail("cannot write its sizes");
}

void CaptureSaver::Fail(const std::string& what) {
    saving_ = false;
    problem_ = name_ + ": " + what;
    // The frames before the failure stay readable, when the header can still be written.
    if (dataOffset_ > 0 && WriteSizes()) {
        problem_ += "; it holds the " + std::to_string(dataBytes_ / format_.blockAlign) +
                    " frames saved before";
    }
}

bool CaptureSaver::WriteSizes() {
    const std::uint64_t padded = dataBytes_ + dataBytes_ % 2;
    // Everything after the 8-byte RIFF tag and size: with dataOffset_ 80 and 1001 data bytes,
    // padded 1002, the size is 1074.
    const std::uint64_t riffSize = dataOffset_ - 8 + padded;
    // Once RF64, always RF64: later rewrites keep the ds64 form even where the sizes would fit.
    if (riffSize > kLargestRiffSize || rf64_) {
        // RF64: the sizes move to the ds64 chunk that the JUNK chunk made room for, and the
        // 32-bit fields say so with 0xFFFFFFFF.
        rf64_ = true;
        std::vector<std::uint8_t> head;
        PutTag(head, "RF64");
        Put(head, kLargestRiffSize, 4);
        PutTag(head, "WAVE");
        PutTag(head, "ds64");
        Put(head, kDs64Body, 4);
        Put(head, riffSize, 8);
        Put(head, dataBytes_, 8);
        // The sample count is in frames.
        Put(head, dataBytes_ / format_.blockAlign, 8);
        Put(head, 0, 4);  // no table
        std::vector<std::uint8_t> dataSize;
        Put(dataSize, kLargestRiffSize, 4);
        return sink_.Overwrite(0, head.data(), head.size()) &&
               sink_.Overwrite(dataOffset_ - 4, dataSize.data(), dataSize.size());
    }
    std::vector<std::uint8_t> size;
    Put(size, riffSize, 4);
    std::vector<std::uint8_t> dataSize;
    Put(dataSize, dataBytes_, 4);
    // Offset 4 is the RIFF size field, right after the tag.
    return sink_.Overwrite(4, size.data(), size.size()) &&
           sink_.Overwrite(dataOffset_ - 4, dataSize.data(), dataSize.size());
}
