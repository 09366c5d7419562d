// The WAV reader: every container the check reads (RIFF, RF64, BW64, odd chunks with their pad
// bytes, sizes never written or past the end), what it refuses and why, and random damage to
// valid files, which must give a result or a reason and never a crash.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "recorded_wav.h"
#include "wav_reader.h"

namespace {

const ChannelCodes kCodes{{0, 1, -1, 8388607, -8388607, 12345}, {-7, 0, 3, -3, 5, -5}};

TEST(WavReader, ReadsEveryContainer) {
    const struct {
        Container container;
        std::uint32_t bits, containerBits, validBits;
        WavAudio::Encoding encoding;
        double scale;  // of a code in the samples read
    } cases[] = {
        {Container::kPcm24, 24, 24, 24, WavAudio::Encoding::kInteger, 1},
        {Container::kPcm32, 24, 32, 32, WavAudio::Encoding::kInteger, 256},
        {Container::kPcm24In32, 24, 32, 24, WavAudio::Encoding::kInteger, 256},
        {Container::kFloat32, 24, 32, 32, WavAudio::Encoding::kFloat, 1.0 / 8388608},
    };
    for (const auto& test : cases) {
        WavAudio audio;
        ASSERT_EQ(ParseWavAudio(RecordedWav(kCodes, test.bits, test.container), audio), "");
        EXPECT_EQ(audio.containerBits, test.containerBits);
        EXPECT_EQ(audio.validBits, test.validBits);
        EXPECT_EQ(audio.encoding, test.encoding);
        ASSERT_EQ(audio.channels.size(), 2u);
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t frame = 0; frame < kCodes[c].size(); ++frame) {
                EXPECT_EQ(audio.channels[c][frame],
                          static_cast<double>(kCodes[c][frame]) * test.scale);
            }
        }
    }
}

std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> image, std::size_t at,
                                  std::uint8_t value) {
    image[at] = value;
    return image;
}

TEST(WavReader, SaysWhatIsWrong) {
    const auto pcm = RecordedWav(kCodes, 24, Container::kPcm24);
    const auto extensible = RecordedWav(kCodes, 24, Container::kPcm24In32);
    const struct {
        std::vector<std::uint8_t> image;
        const char* why;
    } cases[] = {
        {{}, "not a RIFF/WAVE, RF64 or BW64 file"},
        {Patched(pcm, 8, 'X'), "not a RIFF/WAVE, RF64 or BW64 file"},
        {Patched(pcm, 20, 2), "format tag 2 is neither integer PCM nor IEEE float"},
        {Patched(pcm, 20, 3), "24-bit float samples (32 expected)"},
        {Patched(pcm, 34, 12), "12-bit samples (16, 24 or 32 expected)"},
        {Patched(pcm, 22, 0), "no channels or no sample rate"},
        {Patched(pcm, 32, 5), "block align mismatch"},
        {Patched(extensible, 44, 2), "extensible sub-format is neither integer PCM nor IEEE float"},
        {Patched(extensible, 38, 33), "bad valid-bits field"},
        {Patched(pcm, 16, 15), "fmt chunk shorter than 16 bytes"},
        {Patched(pcm, 36, 'X'), "no data chunk"},
        {std::vector<std::uint8_t>(pcm.begin(), pcm.begin() + 30),
         "fmt chunk runs past the end of the file"},
    };
    for (const auto& test : cases) {
        WavAudio audio;
        EXPECT_EQ(ParseWavAudio(test.image, audio), test.why);
    }
}

// The image's parts: its first 12 bytes, the chunks, then the data chunk's header and samples.
struct Parts {
    std::vector<std::uint8_t> format, samples;
};

Parts Split(const std::vector<std::uint8_t>& image) {
    // RecordedWav writes RIFF, WAVE, "fmt " (16 or 40 bytes), then "data".
    const std::size_t formatEnd = 12 + 8 + image[16] + 256u * image[17];
    return {{image.begin() + 12, image.begin() + static_cast<std::ptrdiff_t>(formatEnd)},
            {image.begin() + static_cast<std::ptrdiff_t>(formatEnd) + 8, image.end()}};
}

void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// An odd chunk, with its pad byte (which must be skipped: it holds a "d" to mislead).
std::vector<std::uint8_t> OddChunk(const char* tag) {
    std::vector<std::uint8_t> chunk;
    PutTag(chunk, tag);
    Put(chunk, 5, 4);
    for (const char c : {'o', 'd', 'd', '5', '!', 'd'})
        chunk.push_back(static_cast<std::uint8_t>(c));
    return chunk;
}

// Sample values of kCodes as RecordedWav writes them in 24-bit PCM.
void ExpectCodes(const WavAudio& audio, std::size_t frames) {
    ASSERT_EQ(audio.channels.size(), 2u);
    ASSERT_EQ(audio.FrameCount(), frames);
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t frame = 0; frame < frames; ++frame) {
            EXPECT_EQ(audio.channels[c][frame], static_cast<double>(kCodes[c][frame]));
        }
    }
}

TEST(WavReader, SkipsOddChunksWithTheirPadBytes) {
    const Parts parts = Split(RecordedWav(kCodes, 24, Container::kPcm24));
    std::vector<std::uint8_t> image;
    PutTag(image, "RIFF");
    Put(image, 0, 4);
    PutTag(image, "WAVE");
    Append(image, OddChunk("JUNK"));
    Append(image, parts.format);
    Append(image, OddChunk("bext"));
    Append(image, OddChunk("LIST"));
    PutTag(image, "data");
    Put(image, parts.samples.size(), 4);
    Append(image, parts.samples);
    WavAudio audio;
    ASSERT_EQ(ParseWavAudio(image, audio), "");
    ExpectCodes(audio, kCodes[0].size());
}

// RF64 and BW64: the sizes in the ds64 chunk, 0xFFFFFFFF in the 32-bit fields; a chunk after
// the samples is not read as samples.
TEST(WavReader, ReadsRf64AndBw64) {
    const Parts parts = Split(RecordedWav(kCodes, 24, Container::kPcm24));
    for (const char* container : {"RF64", "BW64"}) {
        std::vector<std::uint8_t> image;
        PutTag(image, container);
        Put(image, 0xFFFFFFFF, 4);
        PutTag(image, "WAVE");
        PutTag(image, "ds64");
        Put(image, 28, 4);
        Put(image, 0x1'0000'0000ULL, 8);      // the RIFF size, unread
        Put(image, parts.samples.size(), 8);  // the data size
        Put(image, kCodes[0].size(), 8);      // the sample count
        Put(image, 0, 4);                     // no table
        Append(image, parts.format);
        PutTag(image, "data");
        Put(image, 0xFFFFFFFF, 4);
        Append(image, parts.samples);
        Append(image, OddChunk("LIST"));
        WavAudio audio;
        ASSERT_EQ(ParseWavAudio(image, audio), "") << container;
        ExpectCodes(audio, kCodes[0].size());
    }
}

// Sizes never written (a recorder that stopped before it could), or running past the end: read
// to the last whole frame, with a note that says so.
TEST(WavReader, ReadsToTheLastWholeFrameWhereTheSizeDoesNotSay) {
    const auto whole = RecordedWav(kCodes, 24, Container::kPcm24);
    const std::size_t dataSize = 40;  // offset of the data size in RecordedWav's 24-bit image
    const struct {
        std::uint32_t size;
        std::size_t cut;  // bytes cut from the end
        std::size_t frames;
        const char* note;
    } cases[] = {
        {0, 0, 6, "the data chunk's size was never written: read to the end, whole frames only"},
        {0xFFFFFFFF, 4, 5,
         "the data chunk's size was never written: read to the end, whole frames only"},
        {36, 4, 5,  // 6 frames said, 5 and a part held
         "the data chunk claims 36 bytes, the file ends after 32: read to the last whole frame"},
        {1000, 0, 6,
         "the data chunk claims 1000 bytes, the file ends after 36: read to the last whole frame"},
    };
    for (const auto& test : cases) {
        std::vector<std::uint8_t> image(whole.begin(),
                                        whole.end() - static_cast<std::ptrdiff_t>(test.cut));
        for (std::size_t i = 0; i < 4; ++i) {
            image[dataSize + i] = static_cast<std::uint8_t>(test.size >> (8 * i));
        }
        MemoryStream stream(image.data(), image.size());
        AudioInput input;
        ASSERT_EQ(input.Open(stream), "");
        std::vector<double> samples;
        EXPECT_EQ(input.Read(100, samples), test.frames) << test.size;
        EXPECT_EQ(input.Read(100, samples), 0u);
        EXPECT_EQ(input.Note(), test.note) << test.size;
    }
}

// A recording larger than the reader reads ahead at once, its frames (9 bytes) straddling each
// read, taken in blocks of an odd size: every sample as written; and cut short by part of a
// frame under a size that claims it all, read to its last whole frame with a note.
TEST(WavReader, ReadsFramesAcrossItsReads) {
    constexpr std::size_t kFrames = 150001;  // 1.35 MB
    ChannelCodes codes(3, std::vector<std::int64_t>(kFrames));
    for (std::size_t frame = 0; frame < kFrames; ++frame) {
        for (std::size_t c = 0; c < 3; ++c) {
            codes[c][frame] =
                static_cast<std::int64_t>((frame * 7919 + c * 104729) % 16777216) - 8388608;
        }
    }
    const auto whole = RecordedWav(codes, 24, Container::kPcm24);
    for (const std::size_t cut : {std::size_t{0}, std::size_t{5}}) {
        const std::vector<std::uint8_t> image(whole.begin(),
                                              whole.end() - static_cast<std::ptrdiff_t>(cut));
        MemoryStream stream(image.data(), image.size());
        AudioInput input;
        ASSERT_EQ(input.Open(stream), "");
        std::vector<double> samples;
        while (input.Read(4999, samples) > 0) {
        }
        const std::size_t frames = cut == 0 ? kFrames : kFrames - 1;
        ASSERT_EQ(samples.size(), frames * 3) << cut;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(samples[i], static_cast<double>(codes[i % 3][i / 3])) << i;
        }
        EXPECT_EQ(input.Note(), cut == 0 ? ""
                                         : "the data chunk claims 1350009 bytes, the file ends "
                                           "after 1350004: read to the last whole frame");
    }
}

// Random bytes overwritten, sizes changed and files cut short, a few thousand times over: the
// reader either reads or says why, within the image (the sanitizer leg checks the memory), and
// what it reads has a consistent shape. (The whole check on damaged files is fuzzed: fuzz/.)
TEST(WavReader, SurvivesRandomDamage) {
    std::mt19937 random(20261209);
    const std::vector<std::vector<std::uint8_t>> seeds{
        RecordedWav(kCodes, 16, Container::kPcm16), RecordedWav(kCodes, 24, Container::kPcm24In32),
        RecordedWav(kCodes, 24, Container::kFloat32)};
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> image = seeds[static_cast<std::size_t>(round) % seeds.size()];
        const int damage = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < damage; ++i) {
            const std::size_t at = random() % image.size();
            switch (random() % 4) {
                case 0:
                    image[at] = static_cast<std::uint8_t>(random());
                    break;
                case 1:
                    image[at] = 0xFF;
                    break;
                case 2:
                    image.resize(at);
                    break;
                default:
                    image.insert(image.begin() + static_cast<std::ptrdiff_t>(at),
                                 static_cast<std::uint8_t>(random()));
            }
            if (image.empty()) break;
        }
        WavAudio audio;
        const std::string problem = ParseWavAudio(image, audio);
        if (!problem.empty()) continue;
        ++read;
        for (const auto& channel : audio.channels) ASSERT_EQ(channel.size(), audio.FrameCount());
    }
    EXPECT_GT(read, 1000);  // the damage left many files readable, so the check saw them too
}

}  // namespace
