// The capture devices through ALSA: the host build on Linux.

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture_devices.h"

namespace {

constexpr unsigned kRate = 48000;
// The bounded wait for a period: short, so that a stop request is seen promptly.
constexpr int kWaitMilliseconds = 200;
constexpr unsigned kPeriodMicroseconds = 10000;
constexpr unsigned kBufferMicroseconds = 500000;

struct Candidate {
    snd_pcm_format_t format;
    std::uint32_t containerBits;  // as delivered to the check
    std::uint32_t validBits;
};

// Widest first. S24_LE holds its code in the low 24 bits of 32: it is moved up, so the check
// sees 24 valid bits at the top of a 32-bit container, as WASAPI delivers them.
constexpr Candidate kCandidates[] = {
    {SND_PCM_FORMAT_S32_LE, 32, 32},
    {SND_PCM_FORMAT_S24_LE, 32, 24},
    {SND_PCM_FORMAT_S24_3LE, 24, 24},
    {SND_PCM_FORMAT_S16_LE, 16, 16},
};

// alsa-lib's own messages go nowhere: each failure reaches the user once, in the command's words.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

class AlsaSource : public CaptureSource {
  public:
    AlsaSource(snd_pcm_t* pcm, const Candidate& candidate, unsigned channels,
               snd_pcm_uframes_t period, std::string description)
        : pcm_(pcm), candidate_(candidate), period_(period), description_(std::move(description)) {
        format_.sampleRate = kRate;
        format_.channels = channels;
        format_.containerBits = candidate.containerBits;
        format_.validBits = candidate.validBits;
        format_.blockAlign = channels * candidate.containerBits / 8;
        bytes_.resize(static_cast<std::size_t>(period) * format_.blockAlign);
    }
    AlsaSource(const AlsaSource&) = delete;
    AlsaSource& operator=(const AlsaSource&) = delete;
    ~AlsaSource() override {
        snd_pcm_drop(pcm_);  // stop capturing, then release the device
        snd_pcm_close(pcm_);
    }

    const AudioFormat& Format() const override { return format_; }
    std::string Description() const override { return description_; }

    CaptureStatus Next(CapturePacket& packet, std::string& problem) override {
        const int ready = snd_pcm_wait(pcm_, kWaitMilliseconds);
        if (ready == 0 || ready == -EINTR) return CaptureStatus::kNothing;
        if (ready < 0 && ready != -EPIPE) return Fail(ready, problem);
        const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, bytes_.data(), period_);
        if (got == -EAGAIN || got == -EINTR || got == 0) return CaptureStatus::kNothing;
        if (ready == -EPIPE || got == -EPIPE) {
            // An overrun: the device had frames the buffer could not hold, and dropped them.
            // The stream starts again; the next packet follows a loss.
            const int recovered = snd_pcm_prepare(pcm_);
            if (recovered < 0) return Fail(recovered, problem);
            const int started = snd_pcm_start(pcm_);
            if (started < 0) return Fail(started, problem);
            lost_ = true;
            return CaptureStatus::kNothing;
        }
        if (got < 0) return Fail(static_cast<int>(got), problem);
        if (candidate_.format == SND_PCM_FORMAT_S24_LE) MoveUp(static_cast<std::size_t>(got));
        packet.bytes = bytes_.data();
        packet.frames = static_cast<std::size_t>(got);
        packet.discontinuity = lost_;
        packet.silent = false;
        lost_ = false;
        return CaptureStatus::kPacket;
    }

  private:
    CaptureStatus Fail(int error, std::string& problem) {
        problem = std::string("ALSA: ") + snd_strerror(error);
        return CaptureStatus::kFailed;
    }

    // Low 24 bits of each 32 to the top: little-endian bytes b0 b1 b2 x become 0 b0 b1 b2.
    void MoveUp(std::size_t frames) {
        std::uint8_t* at = bytes_.data();
        for (std::size_t i = 0; i < frames * format_.channels; ++i, at += 4) {
            at[3] = at[2];
            at[2] = at[1];
            at[1] = at[0];
            at[0] = 0;
        }
    }

    snd_pcm_t* pcm_;
    Candidate candidate_;
    snd_pcm_uframes_t period_;
    std::string description_;
    AudioFormat format_;
    std::vector<std::uint8_t> bytes_;
    bool lost_ = false;
};

// Sets up `pcm` for 48 kHz capture, exact, in the widest format it takes. Empty on success.
std::string Configure(snd_pcm_t* pcm, const Candidate*& chosen, unsigned& channels,
                      snd_pcm_uframes_t& period) {
    snd_pcm_hw_params_t* params;
    snd_pcm_hw_params_alloca(&params);
    int error = snd_pcm_hw_params_any(pcm, params);
    if (error < 0) return std::string("no configuration: ") + snd_strerror(error);
    if (snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) {
        return "it does not take interleaved reads";
    }
    // No resampling: a converted rate changes the codes.
    snd_pcm_hw_params_set_rate_resample(pcm, params, 0);
    chosen = nullptr;
    for (const Candidate& candidate : kCandidates) {
        if (snd_pcm_hw_params_test_format(pcm, params, candidate.format) == 0) {
            chosen = &candidate;
            break;
        }
    }
    if (chosen == nullptr) return "it takes none of S32_LE, S24_LE, S24_3LE, S16_LE";
    snd_pcm_hw_params_set_format(pcm, params, chosen->format);
    channels = 2;
    if (snd_pcm_hw_params_set_channels_near(pcm, params, &channels) < 0) {
        return "it takes no channel count near 2";
    }
    if (snd_pcm_hw_params_set_rate(pcm, params, kRate, 0) < 0) return "it does not take 48 kHz";
    unsigned buffer = kBufferMicroseconds;
    snd_pcm_hw_params_set_buffer_time_near(pcm, params, &buffer, nullptr);
    unsigned periodTime = kPeriodMicroseconds;
    snd_pcm_hw_params_set_period_time_near(pcm, params, &periodTime, nullptr);
    error = snd_pcm_hw_params(pcm, params);
    if (error < 0) return std::string("cannot set it up: ") + snd_strerror(error);
    snd_pcm_hw_params_get_period_size(params, &period, nullptr);
    return {};
}

}  // namespace

std::unique_ptr<CaptureSource> OpenCaptureDevice(const std::string& device, std::string& problem,
                                                 std::string& warning) {
    snd_lib_error_set_handler(Quiet);
    const std::string name = device.empty() ? "default" : device;
    if (name.compare(0, 3, "hw:") != 0) {
        warning = name +
                  " is not a hw: device: an ALSA plugin may convert the samples, so a \"no\" "
                  "may be the capture's fault";
    }
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (error < 0) {
        problem = "cannot open " + name + " for capture: " + snd_strerror(error);
        return nullptr;
    }
    const Candidate* chosen = nullptr;
    unsigned channels = 0;
    snd_pcm_uframes_t period = 0;
    std::string why = Configure(pcm, chosen, channels, period);
    if (why.empty() && (error = snd_pcm_start(pcm)) < 0) {
        why = std::string("cannot start it: ") + snd_strerror(error);
    }
    if (!why.empty()) {
        snd_pcm_close(pcm);
        problem = name + ": " + why;
        return nullptr;
    }
    const std::string description = "ALSA " + name + ", " + snd_pcm_format_name(chosen->format) +
                                    ", " + std::to_string(channels) + " channels, 48000 Hz, " +
                                    std::to_string(period) + "-frame periods";
    return std::make_unique<AlsaSource>(pcm, *chosen, channels, period, description);
}

bool ListCaptureDevices(std::ostream& out, std::string& problem) {
    snd_lib_error_set_handler(Quiet);
    void** hints = nullptr;
    const int error = snd_device_name_hint(-1, "pcm", &hints);
    if (error < 0) {
        problem = std::string("cannot list the ALSA devices: ") + snd_strerror(error);
        return false;
    }
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* description = snd_device_name_get_hint(*hint, "DESC");
        char* direction = snd_device_name_get_hint(*hint, "IOID");
        // No IOID: the device works both ways.
        if (name != nullptr && (direction == nullptr || std::strcmp(direction, "Input") == 0)) {
            std::string text = description != nullptr ? description : "";
            for (char& c : text) {
                if (c == '\n') c = ' ';
            }
            out << name << "  " << text << '\n';
        }
        std::free(name);
        std::free(description);
        std::free(direction);
    }
    snd_device_name_free_hint(hints);
    return true;
}
