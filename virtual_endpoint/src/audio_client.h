#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "capture_stream.h"
#include "com_object.h"
#include "virtual_endpoint/device_ring.h"
#include "virtual_endpoint/event_schedule.h"

namespace virtual_endpoint {

// An audio client of the render or the capture device: format checks, period and alignment
// rules, the event that marks each period, and the endpoint buffer that its render client
// lends, or the packets its capture client lends; in exclusive mode, or in shared mode through
// the engine's mix (see shared_format.h).
class AudioClient : public ComObject<IAudioClient> {
  public:
    AudioClient(std::shared_ptr<State> state, EDataFlow flow);

    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags,
                                         REFERENCE_TIME bufferDuration, REFERENCE_TIME periodicity,
                                         const WAVEFORMATEX* format, LPCGUID session) override;
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frameCount) override;
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* paddingFrames) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE shareMode,
                                                const WAVEFORMATEX* format,
                                                WAVEFORMATEX** closestMatch) override;
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** deviceFormat) override;
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* defaultPeriod,
                                              REFERENCE_TIME* minimumPeriod) override;
    HRESULT STDMETHODCALLTYPE Start() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE eventHandle) override;
    HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** service) override;

    // For the render client.
    HRESULT LendBuffer(UINT32 frameCount, BYTE** data);
    HRESULT TakeBuffer(UINT32 frameCount, DWORD flags);
    // For the capture client: CaptureStream's Lend, Release and NextPacketFrames, guarded;
    // on demand, a released packet makes room for the next.
    HRESULT LendPacket(const CapturePacket** packet);
    HRESULT ReleasePacket(UINT32 frames);
    UINT32 NextPacketFrames();
    // For the clock and the volume: the stream's rate, the frames the device has played, and
    // the volume of each channel (empty unless the stream is shared).
    DWORD Rate() const;
    UINT64 FramesPlayed();
    std::vector<float> Volumes();
    void SetVolumes(const std::vector<float>& volumes);

  private:
    ~AudioClient() override;
    // The extensible form of format when it is one the device's channels and rate take, as
    // PCM of one of formats (a plain WAVEFORMATEX of 1 or 2 channels stands for its twin).
    std::optional<WAVEFORMATEXTENSIBLE> Accepts(const WAVEFORMATEX* format,
                                                const std::vector<SampleFormat>& formats) const;
    // Whether the device is locked, locking it first when this client's exclusive Initialize
    // has failed before.
    bool LockedOut();
    // Notes that the device itself refused an exclusive Initialize (not its arguments): what
    // locks a Vista device on the next try.
    HRESULT DeviceRefuses(HRESULT refusal);
    HRESULT SharedFormatSupported(const WAVEFORMATEX* format, WAVEFORMATEX** closestMatch);
    HRESULT InitializeShared(DWORD streamFlags, REFERENCE_TIME bufferDuration,
                             const WAVEFORMATEX* format);
    // Shared mode writes up to the buffer's free space at a time, and may release less.
    HRESULT LendSharedBuffer(UINT32 frameCount, BYTE** data);
    HRESULT TakeSharedBuffer(UINT32 frameCount, DWORD flags);
    // Ends this many periods of the device, each setting the event when it frees a buffer.
    void SetPeriodEvents(unsigned events);
    // The capture device fills this many periods' buffers, each setting the event; on demand
    // it fills every buffer there is room for, whatever the count.
    void CapturePeriods(unsigned events);
    // The ring the capture device hears, when it listens to a loop.
    const LoopbackRing* Loop() const;
    // One period's end: whether a buffer was freed for the event. A device that was itself
    // late for it (deviceLateBy, in microseconds) does not play on when nothing is queued: it
    // waits for the buffer, as on demand, and counts its clock held up instead of an underrun.
    bool EndPeriod(DeviceRing::WhenStarved whenStarved, double deviceLateBy = 0.0);
    // How late the device itself is for the period ending now (see device_lateness.h).
    double DeviceLateness() const;
    // Sets the event, and notes when it went out.
    void SetPeriodEvent();
    // What the device does at a period's end that finds nothing queued, on its clock.
    DeviceRing::WhenStarved Starved() const;
    // Whether this period end's event is the one configured to come late.
    bool LateEventDue();
    // The device began playing the ring's current period, with buffersMutex_ held.
    void Played();
    void StopPacing();
    void Pace();

    const EDataFlow flow_;
    const EndpointConfig& device_;  // the settings of the device this client belongs to
    bool initialized_ = false;
    bool shared_ = false;
    bool exclusiveInitializeFailed_ = false;
    bool eventDriven_ = false;
    // After a not-aligned refusal, and until the next Initialize, GetBufferSize reports the
    // aligned frame count.
    std::optional<UINT32> alignedFrameCount_;
    // Held while this client owns the device exclusively, or shares it (see exclusive_owner.h).
    HANDLE ownerClaim_ = nullptr;
    HANDLE sharedMark_ = nullptr;
    WAVEFORMATEXTENSIBLE format_{};
    UINT32 bufferFrameCount_ = 0;
    REFERENCE_TIME period_ = 0;
    // The endpoint's own duplicate of the player's event, which the player may close.
    HANDLE event_ = nullptr;
    std::vector<std::uint8_t> buffer_;
    std::optional<UINT32> lentFrames_;
    // The two buffers of exclusive event mode, as the device sees them.
    DeviceRing ring_{0};
    std::mutex buffersMutex_;  // the pacer thread ends periods while the player lends buffers
    // Shared mode: frames queued and not yet played, and what the device plays of the mix.
    UINT32 padding_ = 0;
    UINT32 periodFrames_ = 0;
    WAVEFORMATEXTENSIBLE deviceFormat_{};
    std::vector<float> volumes_;
    CaptureStream capture_;    // the capture device's packets, guarded by buffersMutex_
    UINT64 framesPlayed_ = 0;  // what the device has begun to play, for its clock
    // The schedule of events set on demand; the real-time clock thread keeps its own.
    EventSchedule schedule_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::thread pacer_;
    // The clock thread's: when the period ending now was due, and whether the clock has
    // counted itself held up for it.
    double periodDue_ = 0.0;
    bool heldUpCounted_ = false;
    std::atomic<double> eventSetAt_{0.0};  // when the last event went out
    bool lateEventTaken_ = false;
    // In real time, the late event waits in the clock thread until this many periods ended.
    std::optional<std::uint64_t> lateEventAfterPeriods_;
};

}  // namespace virtual_endpoint
