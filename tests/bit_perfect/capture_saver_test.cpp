// The saved capture: a WAV file the reader takes back however the saving ended, its sizes
// rewritten as it grows, RIFF turned RF64 past 4 GB, and a full disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio_input.h"
#include "capture_saver.h"

namespace {

// Keeps every byte, and refuses appends past `limit` bytes (a disk that fills).
class MemorySink : public ByteSink {
  public:
    explicit MemorySink(std::uint64_t limit = ~std::uint64_t{0}) : limit_(limit) {}
    bool Append(const std::uint8_t* bytes, std::size_t count) override {
        const auto room = static_cast<std::size_t>(
            std::min<std::uint64_t>(count, limit_ > data.size() ? limit_ - data.size() : 0));
        data.insert(data.end(), bytes, bytes + room);  // as a disk does: what fits
        return room == count;
    }
    bool Overwrite(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override {
        std::copy(bytes, bytes + count, data.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
    std::vector<std::uint8_t> data;

  private:
    std::uint64_t limit_;
};

// Counts the bytes and keeps only the header's: gigabytes pass without being stored.
class CountingSink : public ByteSink {
  public:
    bool Append(const std::uint8_t* bytes, std::size_t count) override {
        for (std::uint64_t at = length; at < length + count && at < head.size(); ++at) {
            head[static_cast<std::size_t>(at)] = bytes[at - length];
        }
        length += count;
        return true;
    }
    bool Overwrite(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override {
        std::copy(bytes, bytes + count, head.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
    std::vector<std::uint8_t> head = std::vector<std::uint8_t>(128);
    std::uint64_t length = 0;
};

AudioFormat Format(std::uint32_t containerBits, std::uint32_t validBits) {
    AudioFormat format;
    format.sampleRate = 48000;
    format.channels = 2;
    format.containerBits = containerBits;
    format.validBits = validBits;
    return format;
}

// Distinct frames: frame f holds f and -f.
std::vector<std::uint8_t> Frames(std::size_t first, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t f = first; f < first + count; ++f) {
        for (const auto value : {static_cast<std::uint32_t>(f),
                                 static_cast<std::uint32_t>(-static_cast<std::int64_t>(f))}) {
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(value >> 8 * b));
        }
    }
    return bytes;
}

struct ReadBack {
    std::string container;
    std::uint64_t declared;
    std::vector<double> samples;
    AudioFormat format;
};

ReadBack Read(const std::vector<std::uint8_t>& file) {
    MemoryStream stream(file.data(), file.size());
    AudioInput input;
    ReadBack back;
    EXPECT_EQ(input.Open(stream), "");
    back.container = input.container();
    back.declared = input.DeclaredFrames();
    back.format = input.format();
    while (input.Read(4096, back.samples) > 0) {
    }
    return back;
}

TEST(CaptureSaver, RewritesItsSizesEveryFiveSecondsAndAtTheEnd) {
    MemorySink sink;
    CaptureSaver saver(sink, Format(32, 24), "rec.wav");
    ASSERT_TRUE(saver.Start());
    for (int packet = 0; packet < 501; ++packet) saver.Append(Frames(0, 480).data(), 480);
    // Not yet finished (as when the process is killed): the frames when the sizes were last
    // written, 5 s of them.
    EXPECT_EQ(Read(sink.data).declared, 240000u);
    saver.Append(nullptr, 10);  // a silent packet
    saver.Finish();
    const ReadBack back = Read(sink.data);
    EXPECT_EQ(back.container, "RIFF");
    EXPECT_EQ(back.declared, 240490u);
    EXPECT_EQ(back.format.validBits, 24u);
    EXPECT_TRUE(back.format.extensible);
    ASSERT_EQ(back.samples.size(), 2 * 240490u);
    EXPECT_EQ(back.samples[2 * 240479], 479);
    EXPECT_EQ(back.samples[2 * 240479 + 1], -479);
    EXPECT_EQ(back.samples.back(), 0);
}

TEST(CaptureSaver, AFullDiskStopsSavingAndLeavesTheFramesBeforeItReadable) {
    // Room for the header and 1500.5 frames: the second packet fails halfway.
    MemorySink sink(80 + 1500 * 8 + 4);
    CaptureSaver saver(sink, Format(32, 32), "rec.wav");
    ASSERT_TRUE(saver.Start());
    saver.Append(Frames(0, 1000).data(), 1000);
    EXPECT_TRUE(saver.Saving());
    saver.Append(Frames(1000, 1000).data(), 1000);
    EXPECT_FALSE(saver.Saving());
    EXPECT_EQ(saver.Problem(),
              "rec.wav: writing failed after 8000 bytes of samples (is the disk full?); it holds "
              "the 1000 frames saved before");
    saver.Append(Frames(2000, 1000).data(), 1000);  // ignored
    saver.Finish();
    const ReadBack back = Read(sink.data);
    EXPECT_EQ(back.declared, 1000u);
    ASSERT_EQ(back.samples.size(), 2000u);
    EXPECT_EQ(back.samples[1998], 999);
}

TEST(CaptureSaver, TurnsRf64PastFourGigabytesInPlace) {
    CountingSink sink;
    CaptureSaver saver(sink, Format(32, 32), "rec.wav");
    ASSERT_TRUE(saver.Start());
    const std::size_t packet = 1 << 20;  // frames, 8 MB
    const std::vector<std::uint8_t> bytes(packet * 8);
    std::uint64_t frames = 0;
    for (; frames * 8 + 72 <= 0xFFFFFFFFu; frames += packet) {
        saver.Append(bytes.data(), packet);
        if (frames == 0) {
            EXPECT_FALSE(saver.IsRf64());
        }
    }
    saver.Finish();
    EXPECT_TRUE(saver.IsRf64());
    EXPECT_EQ(sink.length, 80 + frames * 8);
    // The header alone: the reader takes the sizes from ds64 and finds the samples missing.
    MemoryStream stream(sink.head.data(), 80);
    AudioInput input;
    ASSERT_EQ(input.Open(stream), "");
    EXPECT_EQ(input.container(), "RF64");
    EXPECT_EQ(input.DeclaredFrames(), frames);
    const std::uint8_t ds64[] = {'d', 's', '6', '4', 28, 0, 0, 0};
    EXPECT_TRUE(std::equal(ds64, ds64 + 8, sink.head.begin() + 12));
}

}  // namespace
