#include "audio_client.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "capture_client.h"
#include "capture_codes.h"
#include "clock_sleep.h"
#include "exclusive_owner.h"
#include "render_client.h"
#include "shared_format.h"
#include "stream_services.h"
#include "virtual_endpoint/device_lateness.h"

namespace virtual_endpoint {
namespace {

constexpr DWORD kFramesPerSecond = 48000;
constexpr std::uint8_t kUnwrittenByte = 0xCD;  // what the player finds in a lent buffer
// Every stream and session flag that Initialize knows; any other bit is an invalid argument.
constexpr DWORD kKnownStreamFlags =
    AUDCLNT_STREAMFLAGS_CROSSPROCESS | AUDCLNT_STREAMFLAGS_LOOPBACK |
    AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST |
    AUDCLNT_STREAMFLAGS_RATEADJUST | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY |
    AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_SESSIONFLAGS_EXPIREWHENUNOWNED |
    AUDCLNT_SESSIONFLAGS_DISPLAY_HIDE | AUDCLNT_SESSIONFLAGS_DISPLAY_HIDEWHENEXPIRED;

bool IsShareMode(AUDCLNT_SHAREMODE mode) {
    return mode == AUDCLNT_SHAREMODE_SHARED || mode == AUDCLNT_SHAREMODE_EXCLUSIVE;
}

WAVEFORMATEXTENSIBLE ExtensibleFormat(WORD channels, WORD bits, WORD validBits, const GUID& type) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = kFramesPerSecond;
    format.Format.wBitsPerSample = bits;
    format.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.Format.nAvgBytesPerSec = kFramesPerSecond * format.Format.nBlockAlign;
    format.Format.cbSize = sizeof format - sizeof format.Format;
    format.Samples.wValidBitsPerSample = validBits;
    format.dwChannelMask = ChannelMask(channels);
    format.SubFormat = type;
    return format;
}

std::string DescribeFormat(const WAVEFORMATEX* format) {
    if (format == nullptr) return "null";
    std::string text = "tag=" + Hex(format->wFormatTag) +
                       " channels=" + std::to_string(format->nChannels) +
                       " rate=" + std::to_string(format->nSamplesPerSec) +
                       " bits=" + std::to_string(format->wBitsPerSample) +
                       " align=" + std::to_string(format->nBlockAlign) +
                       " bytesPerSecond=" + std::to_string(format->nAvgBytesPerSec) +
                       " cbSize=" + std::to_string(format->cbSize);
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
        const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
        text += " valid=" + std::to_string(extensible->Samples.wValidBitsPerSample) +
                " mask=" + Hex(extensible->dwChannelMask) +
                (extensible->SubFormat == KSDATAFORMAT_SUBTYPE_PCM ? " pcm" : " other");
    }
    return text;
}

}  // namespace

AudioClient::AudioClient(std::shared_ptr<State> state, EDataFlow flow)
    : ComObject(state, "IAudioClient", Holder::kPlayer,
                flow == eCapture ? Belongs::kToCaptureDevice : Belongs::kToDevice),
      flow_(flow),
      device_(state->Device(flow)) {}

AudioClient::~AudioClient() {
    StopPacing();
    if (event_ != nullptr) CloseHandle(event_);
    // Exclusive access lasts until the client is destroyed.
    if (ownerClaim_ != nullptr) CloseHandle(ownerClaim_);
    if (sharedMark_ != nullptr) CloseHandle(sharedMark_);
}

std::optional<WAVEFORMATEXTENSIBLE> AudioClient::Accepts(
    const WAVEFORMATEX* format, const std::vector<SampleFormat>& formats) const {
    WAVEFORMATEXTENSIBLE offered{};
    if (format->wFormatTag == WAVE_FORMAT_PCM && format->nChannels >= 1 && format->nChannels <= 2) {
        // Plain PCM (its cbSize is ignored) describes what its extensible twin does.
        offered = ExtensibleFormat(format->nChannels, format->wBitsPerSample,
                                   format->wBitsPerSample, KSDATAFORMAT_SUBTYPE_PCM);
        std::memcpy(&offered.Format, format, sizeof offered.Format);
        offered.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        offered.Format.cbSize = sizeof offered - sizeof offered.Format;
    } else if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
               format->cbSize >= sizeof offered - sizeof offered.Format) {
        std::memcpy(&offered, format, sizeof offered);
    } else {
        return std::nullopt;
    }
    const WAVEFORMATEX& plain = offered.Format;
    const bool consistent = plain.nChannels == device_.channels &&
                            plain.nSamplesPerSec == kFramesPerSecond &&
                            plain.nBlockAlign == plain.nChannels * plain.wBitsPerSample / 8 &&
                            plain.nAvgBytesPerSec == plain.nSamplesPerSec * plain.nBlockAlign &&
                            offered.dwChannelMask == ChannelMask(device_.channels) &&
                            offered.SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
    if (!consistent) return std::nullopt;
    const SampleFormat sample{plain.wBitsPerSample, offered.Samples.wValidBitsPerSample};
    // The capture device never truncates the codes it hears.
    const std::shared_ptr<const CaptureInput>& input =
        state_->config.capture ? state_->config.capture->input : nullptr;
    if (flow_ == eCapture && input && !CodesFit(input->bitsPerSample, offered)) {
        return std::nullopt;
    }
    for (const SampleFormat& accepted : formats) {
        if (accepted == sample) return offered;
    }
    return std::nullopt;
}

HRESULT AudioClient::IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX* format,
                                       WAVEFORMATEX** closestMatch) {
    // Windows nulls the closest match on every answer but S_FALSE, which sets it.
    if (closestMatch != nullptr) *closestMatch = nullptr;
    return Call("IsFormatSupported",
                "mode=" + std::to_string(shareMode) + " " + DescribeFormat(format) +
                    " closest=" + Pointer(closestMatch),
                [&]() -> HRESULT {
                    if (format == nullptr) return E_POINTER;
                    if (!IsShareMode(shareMode)) return E_INVALIDARG;
                    if (shareMode == AUDCLNT_SHAREMODE_SHARED) {
                        return SharedFormatSupported(format, closestMatch);
                    }
                    // Exclusive mode has no closest match.
                    const std::vector<SampleFormat>& accepted = device_.acceptedFormats;
                    return Accepts(format, accepted) ? S_OK : device_.refusal;
                });
}

HRESULT AudioClient::SharedFormatSupported(const WAVEFORMATEX* format,
                                           WAVEFORMATEX** closestMatch) {
    if (closestMatch == nullptr) return E_POINTER;
    const SharedAnswer answer = CheckSharedFormat(format, device_.channels, kFramesPerSecond);
    if (answer.closest) {
        void* block = CoTaskMemAlloc(sizeof *answer.closest);  // the caller frees it
        if (block == nullptr) return E_OUTOFMEMORY;
        std::memcpy(block, &*answer.closest, sizeof *answer.closest);
        *closestMatch = static_cast<WAVEFORMATEX*>(block);
    }
    return answer.result;
}

HRESULT AudioClient::GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) {
    return Call("GetDevicePeriod",
                "default=" + Pointer(defaultPeriod) + " minimum=" + Pointer(minimumPeriod),
                [&]() -> HRESULT {
                    if (defaultPeriod == nullptr && minimumPeriod == nullptr) return E_POINTER;
                    if (defaultPeriod != nullptr) *defaultPeriod = device_.defaultPeriod;
                    if (minimumPeriod != nullptr) *minimumPeriod = device_.minimumPeriod;
                    return S_OK;
                });
}

HRESULT AudioClient::Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags,
                                REFERENCE_TIME bufferDuration, REFERENCE_TIME periodicity,
                                const WAVEFORMATEX* format, LPCGUID session) {
    const std::string arguments =
        "mode=" + std::to_string(shareMode) + " flags=" + Hex(streamFlags) +
        " duration=" + std::to_string(bufferDuration) + " period=" + std::to_string(periodicity) +
        " " + DescribeFormat(format) + " session=" + Pointer(session);
    // The aligned size answers only right after the refusal that found it.
    if (!initialized_) alignedFrameCount_.reset();
    return Call("Initialize", arguments, [&]() -> HRESULT {
        if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
        if (device_.lockOnInitializeAfterFailure && LockedOut()) {
            return AUDCLNT_E_DEVICE_IN_USE;
        }
        if (format == nullptr) return E_POINTER;
        if (!IsShareMode(shareMode) || (streamFlags & ~kKnownStreamFlags) != 0) return E_INVALIDARG;
        if (shareMode == AUDCLNT_SHAREMODE_SHARED) {
            // An exclusive owner leaves no room for the shared mix either.
            if (DeviceClaimed(state_->OwnerObjectName(flow_))) return AUDCLNT_E_DEVICE_IN_USE;
            return InitializeShared(streamFlags, bufferDuration, format);
        }
        const EndpointConfig& config = device_;
        const std::optional<WAVEFORMATEXTENSIBLE> accepted =
            Accepts(format, config.initializableFormats.value_or(config.acceptedFormats));
        if (!accepted) return DeviceRefuses(config.initializeRefusal);
        const bool eventDriven = (streamFlags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0;
        if (eventDriven && bufferDuration != periodicity) {
            return AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL;
        }
        const REFERENCE_TIME period = periodicity != 0 ? periodicity : device_.defaultPeriod;
        if (period < device_.minimumPeriod || bufferDuration < period) {
            return AUDCLNT_E_INVALID_DEVICE_PERIOD;
        }
        // Frames of the buffer, to the nearest frame.
        const auto frames =
            static_cast<UINT32>((bufferDuration * format->nSamplesPerSec + 5000000) / 10000000);
        const UINT32 alignment = device_.alignmentBytes;
        if (alignment != 0 && (std::uint64_t{frames} * format->nBlockAlign) % alignment != 0) {
            const UINT32 step = alignment / std::gcd(alignment, UINT32{format->nBlockAlign});
            alignedFrameCount_ = (frames + step - 1) / step * step;
            return DeviceRefuses(AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED);
        }
        // The device's shared streams keep an exclusive owner out as well.
        if (DeviceClaimed(state_->SharedObjectName(flow_))) return AUDCLNT_E_DEVICE_IN_USE;
        // Last, so that nothing after it can fail: a client that claims the device has it.
        const HRESULT claimed = ClaimDevice(state_->OwnerObjectName(flow_), &ownerClaim_);
        if (FAILED(claimed)) return claimed;
        initialized_ = true;
        eventDriven_ = eventDriven;
        format_ = *accepted;
        bufferFrameCount_ = frames;
        period_ = period;
        buffer_.assign(std::size_t{frames} * format->nBlockAlign, kUnwrittenByte);
        ring_ = DeviceRing(buffer_.size());
        if (flow_ == eCapture) {
            // Two buffers of one period each, as in exclusive event mode.
            capture_ =
                CaptureStream(*state_->config.capture, config.channels, format_, frames, 2, Loop());
        } else {
            state_->RememberFormat(format_);
        }
        return S_OK;
    });
}

HRESULT AudioClient::InitializeShared(DWORD streamFlags, REFERENCE_TIME bufferDuration,
                                      const WAVEFORMATEX* format) {
    const std::optional<WAVEFORMATEXTENSIBLE> stream = ConvertibleFormat(format);
    if (!stream || CheckSharedFormat(format, device_.channels, kFramesPerSecond).result != S_OK) {
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    // The engine runs at the device's default period, whatever periodicity was asked, and
    // makes the buffer at least two periods long, so that one can be written while one plays.
    const REFERENCE_TIME period = device_.defaultPeriod;
    const REFERENCE_TIME duration = std::max(bufferDuration, 2 * period);
    const auto frames = static_cast<UINT32>((duration * kFramesPerSecond + 9999999) / 10000000);
    const std::vector<SampleFormat>& native = device_.acceptedFormats;
    const WORD channels = device_.channels;
    // What the device plays of the mix: its own first format, or the mix as it is.
    deviceFormat_ =
        native.empty()
            ? ExtensibleFormat(channels, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            : ExtensibleFormat(channels, native.front().bitsPerSample,
                               native.front().validBitsPerSample, KSDATAFORMAT_SUBTYPE_PCM);
    sharedMark_ = ShareDevice(state_->SharedObjectName(flow_));
    if (sharedMark_ == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    initialized_ = true;
    shared_ = true;
    eventDriven_ = (streamFlags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0;
    format_ = *stream;
    bufferFrameCount_ = frames;
    period_ = period;
    periodFrames_ = static_cast<UINT32>((period * kFramesPerSecond + 5000000) / 10000000);
    volumes_.assign(channels, 1.0f);
    buffer_.assign(std::size_t{frames} * format_.Format.nBlockAlign, kUnwrittenByte);
    if (flow_ == eCapture) {
        // The engine's buffer holds whole periods of the stream's format.
        capture_ = CaptureStream(*state_->config.capture, channels, format_, periodFrames_,
                                 frames / periodFrames_, Loop());
    } else {
        state_->RememberFormat(deviceFormat_);
    }
    return S_OK;
}

HRESULT AudioClient::DeviceRefuses(HRESULT refusal) {
    exclusiveInitializeFailed_ = true;
    return refusal;
}

bool AudioClient::LockedOut() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (exclusiveInitializeFailed_) state_->deviceLocked = true;
    return state_->deviceLocked;
}

HRESULT AudioClient::GetBufferSize(UINT32* frameCount) {
    return Call("GetBufferSize", "frames=" + Pointer(frameCount), [&]() -> HRESULT {
        if (frameCount == nullptr) return E_POINTER;
        if (initialized_) {
            *frameCount = bufferFrameCount_;
        } else if (alignedFrameCount_) {
            *frameCount = *alignedFrameCount_;
        } else {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        return S_OK;
    });
}

HRESULT AudioClient::GetStreamLatency(REFERENCE_TIME* latency) {
    return Call("GetStreamLatency", "", [&]() -> HRESULT {
        if (latency == nullptr) return E_POINTER;
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        *latency = period_;
        return S_OK;
    });
}

HRESULT AudioClient::GetCurrentPadding(UINT32* paddingFrames) {
    return Call("GetCurrentPadding", "", [&]() -> HRESULT {
        if (paddingFrames == nullptr) return E_POINTER;
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        // Capture: every frame waiting. Render in shared mode: the frames queued; in exclusive
        // mode 0, which callers must not rely on there, as many devices report it unreliably.
        std::lock_guard<std::mutex> lock(buffersMutex_);
        if (flow_ == eCapture) {
            *paddingFrames = capture_.FramesWaiting();
        } else {
            *paddingFrames = shared_ ? padding_ : 0;
        }
        return S_OK;
    });
}

HRESULT AudioClient::GetMixFormat(WAVEFORMATEX** deviceFormat) {
    if (deviceFormat != nullptr) *deviceFormat = nullptr;  // as Windows does on any failure
    return Call("GetMixFormat", "", [&]() -> HRESULT {
        if (deviceFormat == nullptr) return E_POINTER;
        // What the platform's audio engine mixes in, whatever the device plays exclusively:
        // 32-bit float at the device's rate, with its channels.
        const WAVEFORMATEXTENSIBLE mix =
            ExtensibleFormat(device_.channels, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        void* block = CoTaskMemAlloc(sizeof mix);  // the caller frees it with CoTaskMemFree
        if (block == nullptr) return E_OUTOFMEMORY;
        std::memcpy(block, &mix, sizeof mix);
        *deviceFormat = static_cast<WAVEFORMATEX*>(block);
        return S_OK;
    });
}

HRESULT AudioClient::SetEventHandle(HANDLE eventHandle) {
    state_->SetLastEventHandle(eventHandle);
    return Call("SetEventHandle", "event=" + Pointer(eventHandle), [&]() -> HRESULT {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (eventHandle == nullptr) return E_INVALIDARG;
        if (!eventDriven_) return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
        // Windows 10 and later refuse a second handle so; older versions with
        // HRESULT_FROM_WIN32(ERROR_INVALID_NAME).
        if (event_ != nullptr) return E_UNEXPECTED;
        // The audio service sets the event through a handle of its own: a player that closes
        // its handle while the stream runs leaves it setting the same event, never another.
        HANDLE own = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), eventHandle, GetCurrentProcess(), &own, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            return HRESULT_FROM_WIN32(GetLastError());
        }
        event_ = own;
        return S_OK;
    });
}

HRESULT AudioClient::GetService(REFIID iid, void** service) {
    const bool render = iid == __uuidof(IAudioRenderClient);
    const bool capture = iid == __uuidof(IAudioCaptureClient);
    if (service != nullptr) *service = nullptr;  // as Windows does on any failure
    const char* const described = render    ? "iid=IAudioRenderClient"
                                  : capture ? "iid=IAudioCaptureClient"
                                            : "iid=other";
    return Call("GetService", described, [&]() -> HRESULT {
        if (service == nullptr) return E_POINTER;
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        // Each device offers the service of its own direction only.
        if ((render && flow_ == eCapture) || (capture && flow_ == eRender)) return E_NOINTERFACE;
        if (render) {
            *service = static_cast<IAudioRenderClient*>(new RenderClient(state_, this));
        } else if (capture) {
            *service = static_cast<IAudioCaptureClient*>(new CaptureClient(state_, this));
        } else if (iid == __uuidof(IAudioClock)) {
            *service = static_cast<IAudioClock*>(new AudioClock(state_, this));
        } else if (iid == __uuidof(IAudioStreamVolume)) {
            *service = static_cast<IAudioStreamVolume*>(new StreamVolume(state_, this));
        } else {
            return E_NOINTERFACE;
        }
        return S_OK;
    });
}

HRESULT AudioClient::Start() {
    return Call("Start", "", [&]() -> HRESULT {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (running_) return AUDCLNT_E_NOT_STOPPED;
        if (eventDriven_ && event_ == nullptr) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
        running_ = true;
        if (flow_ == eRender) {
            state_->RestartClock();  // the render stream's timings count from here
            eventSetAt_ = 0.0;
        } else {
            std::lock_guard<std::mutex> lock(buffersMutex_);
            capture_.Listen();
        }
        schedule_ = EventSchedule(device_.irregularEvents);
        if (device_.pacing == Pacing::kRealTime) {
            stopRequested_ = false;
            pacer_ = std::thread([this] { Pace(); });
        } else {
            SetPeriodEvents(schedule_.Next().events);
        }
        return S_OK;
    });
}

HRESULT AudioClient::Stop() {
    return Call("Stop", "", [&]() -> HRESULT {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (!running_) return S_FALSE;
        StopPacing();
        running_ = false;
        return S_OK;
    });
}

HRESULT AudioClient::Reset() {
    return Call("Reset", "", [&]() -> HRESULT {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (running_) return AUDCLNT_E_NOT_STOPPED;
        if (lentFrames_) return AUDCLNT_E_BUFFER_OPERATION_PENDING;
        std::lock_guard<std::mutex> lock(buffersMutex_);
        if (capture_.Lent()) return AUDCLNT_E_BUFFER_OPERATION_PENDING;
        ring_.Reset();  // what was queued is dropped: a pre-roll may follow
        padding_ = 0;
        capture_.Reset();  // and what was captured
        return S_OK;
    });
}

HRESULT AudioClient::LendBuffer(UINT32 frameCount, BYTE** data) {
    if (data == nullptr) return E_POINTER;
    if (lentFrames_) return AUDCLNT_E_OUT_OF_ORDER;
    if (shared_) return LendSharedBuffer(frameCount, data);
    if (frameCount > bufferFrameCount_) return AUDCLNT_E_BUFFER_TOO_LARGE;
    if (eventDriven_ && frameCount != bufferFrameCount_) return AUDCLNT_E_BUFFER_SIZE_ERROR;
    {
        std::lock_guard<std::mutex> lock(buffersMutex_);
        if (!ring_.Lend()) return AUDCLNT_E_BUFFER_TOO_LARGE;
    }
    std::fill(buffer_.begin(), buffer_.end(), kUnwrittenByte);
    lentFrames_ = frameCount;
    *data = buffer_.data();
    return S_OK;
}

HRESULT AudioClient::LendSharedBuffer(UINT32 frameCount, BYTE** data) {
    {
        std::lock_guard<std::mutex> lock(buffersMutex_);
        if (frameCount > bufferFrameCount_ - padding_) return AUDCLNT_E_BUFFER_TOO_LARGE;
    }
    if (frameCount == 0) return S_OK;  // nothing lent: the pointer stays null
    std::fill(buffer_.begin(), buffer_.end(), kUnwrittenByte);
    lentFrames_ = frameCount;
    *data = buffer_.data();
    return S_OK;
}

HRESULT AudioClient::TakeSharedBuffer(UINT32 frameCount, DWORD flags) {
    if (!lentFrames_) return frameCount == 0 ? S_OK : AUDCLNT_E_OUT_OF_ORDER;
    if (frameCount > *lentFrames_) return AUDCLNT_E_INVALID_SIZE;
    if ((flags & ~DWORD{AUDCLNT_BUFFERFLAGS_SILENT}) != 0) return E_INVALIDARG;
    const std::size_t bytes = std::size_t{frameCount} * format_.Format.nBlockAlign;
    if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) std::fill_n(buffer_.begin(), bytes, 0);
    std::vector<float> volumes;
    {
        std::lock_guard<std::mutex> lock(buffersMutex_);
        volumes = volumes_;
    }
    const std::vector<std::uint8_t> played =
        ThroughMix(buffer_.data(), frameCount, format_, deviceFormat_, volumes);
    state_->Capture(played.data(), played.size());
    lentFrames_.reset();
    {
        std::lock_guard<std::mutex> lock(buffersMutex_);
        padding_ += frameCount;
    }
    if (running_ && device_.pacing == Pacing::kOnDemand) {
        SetPeriodEvents(schedule_.Next().events);
    }
    return S_OK;
}

HRESULT AudioClient::TakeBuffer(UINT32 frameCount, DWORD flags) {
    if (shared_) return TakeSharedBuffer(frameCount, flags);
    if (!lentFrames_) return AUDCLNT_E_OUT_OF_ORDER;
    if (frameCount > *lentFrames_) return AUDCLNT_E_INVALID_SIZE;
    // In exclusive event mode the whole buffer is played: it goes back whole or not at all.
    if (eventDriven_ && frameCount < *lentFrames_) return AUDCLNT_E_BUFFER_SIZE_ERROR;
    if ((flags & ~DWORD{AUDCLNT_BUFFERFLAGS_SILENT}) != 0) return E_INVALIDARG;
    if (running_) state_->NoteBufferReleased();  // before the endpoint's own work on it
    const std::size_t bytes = std::size_t{frameCount} * format_.Format.nBlockAlign;
    if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) std::fill_n(buffer_.begin(), bytes, 0);
    state_->Capture(buffer_.data(), bytes);
    lentFrames_.reset();
    DeviceRing::PeriodEnd taken;
    {
        std::lock_guard<std::mutex> lock(buffersMutex_);
        taken = ring_.Queue(buffer_.data());  // a waiting device takes it at once
        if (taken.played) Played();
    }
    if (running_) state_->NoteRefill();
    if (taken.freed) SetPeriodEvent();
    if (running_ && device_.pacing == Pacing::kOnDemand) {
        SetPeriodEvents(schedule_.Next().events);
    }
    return S_OK;
}

HRESULT AudioClient::LendPacket(const CapturePacket** packet) {
    std::lock_guard<std::mutex> lock(buffersMutex_);
    return capture_.Lend(packet);
}

HRESULT AudioClient::ReleasePacket(UINT32 frames) {
    HRESULT result;
    {
        std::lock_guard<std::mutex> lock(buffersMutex_);
        result = capture_.Release(frames);
    }
    if (result == S_OK && running_ && device_.pacing == Pacing::kOnDemand) CapturePeriods(0);
    return result;
}

UINT32 AudioClient::NextPacketFrames() {
    std::lock_guard<std::mutex> lock(buffersMutex_);
    return capture_.NextPacketFrames();
}

const LoopbackRing* AudioClient::Loop() const {
    return state_->config.capture->loopback ? state_->loopback.get() : nullptr;
}

void AudioClient::CapturePeriods(unsigned events) {
    const bool onDemand = device_.pacing == Pacing::kOnDemand;
    for (unsigned period = 0; onDemand || period < events; ++period) {
        if (state_->Removed(eCapture)) return;
        LARGE_INTEGER now;
        LARGE_INTEGER frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        const auto counter = static_cast<UINT64>(static_cast<double>(now.QuadPart) * 1e7 /
                                                 static_cast<double>(frequency.QuadPart));
        CaptureStream::PeriodEnd end;
        bool behind = false;
        {
            std::lock_guard<std::mutex> lock(buffersMutex_);
            if (onDemand && capture_.Full()) return;
            end = capture_.EndPeriod(counter);
            framesPlayed_ = capture_.Position();
            behind = capture_.Behind();
        }
        if (behind) ++events;  // a loop's device follows the render device's clock
        switch (end) {
            case CaptureStream::PeriodEnd::kRemoved:
                state_->Remove(eCapture);
                return;
            case CaptureStream::PeriodEnd::kStalled:
                return;
            case CaptureStream::PeriodEnd::kLost:
            case CaptureStream::PeriodEnd::kWaiting:
                break;
            case CaptureStream::PeriodEnd::kFilled:
                if (eventDriven_) SetEvent(event_);
                break;
        }
    }
}

void AudioClient::SetPeriodEvents(unsigned events) {
    if (flow_ == eCapture) {
        CapturePeriods(events);
        return;
    }
    const std::optional<std::uint64_t>& limit = device_.eventLimit;
    const std::optional<std::uint64_t>& removal = device_.removalAfterEvents;
    const bool onDemand = device_.pacing == Pacing::kOnDemand;
    for (unsigned event = 0; event < events; ++event) {
        if (state_->Removed(flow_) || (limit && state_->EventsSet() >= *limit)) return;
        state_->NoteEventSet();
        // Removed before the event is set, so that the player it wakes finds the device gone.
        if (removal && state_->EventsSet() >= *removal) state_->Remove();
        const bool late = LateEventDue();
        const bool ended = onDemand ? EndPeriod(DeviceRing::WhenStarved::kWait)
                                    : EndPeriod(Starved(), DeviceLateness());
        if (!ended) continue;
        if (!late) {
            SetPeriodEvent();
        } else if (onDemand) {
            // On demand the device's clock is its periods: the next one ends without the
            // player, who then hears of the buffer freed before it.
            state_->NoteEventSet();
            EndPeriod(Starved());
            SetPeriodEvent();
        } else {
            lateEventAfterPeriods_ = state_->EventsSet() + 1;  // the clock thread sets it
        }
    }
}

bool AudioClient::EndPeriod(DeviceRing::WhenStarved whenStarved, double deviceLateBy) {
    std::lock_guard<std::mutex> lock(buffersMutex_);
    if (shared_) {  // the engine has played a period of what was queued
        const UINT32 played = std::min(padding_, periodFrames_);
        padding_ -= played;
        framesPlayed_ += played;
        return eventDriven_;
    }
    const bool deviceLate = deviceLateBy > 0.0;
    const DeviceRing::PeriodEnd end =
        ring_.EndPeriod(deviceLate ? DeviceRing::WhenStarved::kWait : whenStarved);
    if (deviceLate && !end.freed && !end.played && !heldUpCounted_) {
        state_->NoteClockHeldUp(deviceLateBy);
    }
    if (end.underrun) state_->NoteUnderrun();  // before its frames: where the glitch begins
    if (end.played) Played();
    return end.freed;
}

double AudioClient::DeviceLateness() const {
    return virtual_endpoint::DeviceLateness(state_->MicrosecondsSinceStart(), periodDue_,
                                            eventSetAt_, static_cast<double>(period_) / 10.0);
}

void AudioClient::SetPeriodEvent() {
    SetEvent(event_);
    eventSetAt_ = state_->MicrosecondsSinceStart();
}

void AudioClient::Played() {
    state_->Play(ring_.Playing());
    framesPlayed_ += bufferFrameCount_;
}

DeviceRing::WhenStarved AudioClient::Starved() const {
    return device_.silenceWhenStarved ? DeviceRing::WhenStarved::kSilence
                                      : DeviceRing::WhenStarved::kRepeat;
}

bool AudioClient::LateEventDue() {
    const std::optional<std::uint64_t>& frame = device_.lateEventAtFrame;
    if (!frame || lateEventTaken_ || state_->PlayedFrames() < *frame) return false;
    lateEventTaken_ = true;
    return true;
}

DWORD AudioClient::Rate() const { return format_.Format.nSamplesPerSec; }

UINT64 AudioClient::FramesPlayed() {
    std::lock_guard<std::mutex> lock(buffersMutex_);
    return framesPlayed_;
}

std::vector<float> AudioClient::Volumes() {
    std::lock_guard<std::mutex> lock(buffersMutex_);
    return volumes_;
}

void AudioClient::SetVolumes(const std::vector<float>& volumes) {
    std::lock_guard<std::mutex> lock(buffersMutex_);
    volumes_ = volumes;
}

void AudioClient::Pace() {
    // The device clock of a real endpoint runs in the audio engine at the highest priority.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    const double periodMicroseconds = static_cast<double>(period_) / 10.0;
    EventSchedule schedule(device_.irregularEvents);
    double start = state_->MicrosecondsSinceStart();
    while (!stopRequested_ && !state_->Removed(flow_)) {
        const EventSchedule::Burst burst = schedule.Next();
        // A capture buffer is full one period after it began filling, at Start.
        const double periods = burst.due + (flow_ == eCapture ? 1.0 : 0.0);
        periodDue_ = start + periods * periodMicroseconds;
        double remaining = periodDue_ - state_->MicrosecondsSinceStart();
        // A clock that was itself held up goes on from now rather than setting the missed
        // events in a burst, which no hardware does; it says so when it is later than a tenth
        // of a period (as device_lateness.h), as those periods go unjudged.
        heldUpCounted_ = remaining < -periodMicroseconds / 10.0;
        if (heldUpCounted_) state_->NoteClockHeldUp(-remaining);
        if (remaining < 0) {
            start -= remaining;
            remaining = 0;
        }
        // Each period ends when it is due, and the clock sleeps till then, leaving the cores
        // to the player and the system.
        SleepMicroseconds(remaining);
        if (stopRequested_) break;
        SetPeriodEvents(burst.events);
        if (lateEventAfterPeriods_ && state_->EventsSet() >= *lateEventAfterPeriods_) {
            // Half a period after the next period's end: more than a period late, and the
            // refill it asks for misses that period.
            SleepMicroseconds(periodMicroseconds / 2.0);
            lateEventAfterPeriods_.reset();
            SetPeriodEvent();
        }
    }
}

void AudioClient::StopPacing() {
    stopRequested_ = true;
    if (pacer_.joinable()) pacer_.join();
}

}  // namespace virtual_endpoint
