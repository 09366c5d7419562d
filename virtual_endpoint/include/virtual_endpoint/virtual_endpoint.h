#pragma once

// An in-process stand-in for an audio render endpoint, and optionally a capture endpoint (a
// digital input) beside it. Installed as the class object of CLSID_MMDeviceEnumerator, it is
// what CoCreateInstance hands to a player in this process: enumerator, default devices, audio
// clients, render and capture clients, behaving like exclusive-mode hardware (and like the
// platform's engine in shared mode), recording every call and keeping every frame it is given.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_endpoint.h"

namespace virtual_endpoint {

struct SampleFormat {
    WORD bitsPerSample;
    WORD validBitsPerSample;
    bool operator==(const SampleFormat& other) const {
        return bitsPerSample == other.bitsPerSample &&
               validBitsPerSample == other.validBitsPerSample;
    }
};

enum class Pacing {
    // The next period ends as soon as a buffer is released: as fast as consumed, and a device
    // that finds nothing queued waits for it, so every frame is played once, in order.
    kOnDemand,
    // The device's clock thread ends each period on time, whatever the player does: a period
    // that ends with nothing queued is an underrun, and the device plays its last buffer again.
    kRealTime,
};

// Makes the occurrence-th call (counting from 1) of method, such as "IAudioClient::Start",
// return result instead of doing its work. A fault that never fired is reported by
// UnfiredFaults; one naming a method the endpoint does not have is refused by Install.
struct Fault {
    std::string method;
    unsigned occurrence;
    HRESULT result;
};

// What a capture device hears: integer PCM codes at 48 kHz, with the device's channels,
// interleaved little-endian samples of bitsPerSample bits each, as a WAV file holds them.
struct CaptureInput {
    WORD bitsPerSample = 24;  // 16, 24 or 32
    std::vector<std::uint8_t> bytes;
};

// The WAV file at path as the input of a device of that many channels: integer PCM of 16, 24
// or 32 bits at 48 kHz (plain or extensible); none, with error set, otherwise.
std::optional<CaptureInput> ReadCaptureInput(const std::string& path, WORD channels,
                                             std::string& error);

// The capture device: a digital input at 48 kHz with the render device's channels. It delivers
// its input a period at a time, then silence once the input has ended, as a receiver whose
// source went quiet keeps its clock running.
struct CaptureConfig {
    // The integer PCM formats it takes exclusively. A format with fewer valid bits than the
    // input's codes is refused as well: the device never truncates codes in exclusive mode.
    std::vector<SampleFormat> acceptedFormats{{32, 24}, {16, 16}};
    // What IsFormatSupported and Initialize say of the exclusive formats it refuses.
    HRESULT refusal = AUDCLNT_E_UNSUPPORTED_FORMAT;
    REFERENCE_TIME minimumPeriod = 30000;
    REFERENCE_TIME defaultPeriod = 100000;
    // On demand every packet is ready as soon as there is room for it, and none is lost; in
    // real time the device fills one per period on its clock, and a client that does not read
    // in time loses the oldest one it has not taken.
    Pacing pacing = Pacing::kOnDemand;
    // None: the device hears silence.
    std::shared_ptr<const CaptureInput> input;
    // The period that holds this stream frame is lost, as in an overrun: the packet after it
    // carries AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY and its device position is one period on.
    std::optional<std::uint64_t> lostPeriodAtFrame;
    // At the period end where the device has captured this many frames it is removed (see
    // State::Remove) instead of filling a buffer.
    std::optional<std::uint64_t> removalAtFrame;
    // From the period end where the device has captured this many frames on, it fills no
    // buffer and sets no event, as a stalled device.
    std::optional<std::uint64_t> stallAtFrame;
    // It hears the loopback ring instead of its input (see EndpointConfig::loopback): what the
    // render device plays from the moment this stream starts, following the render device's
    // clock (meant for real-time pace). A period not yet played whole is waited for while the
    // render device plays on; once it has played nothing more for three periods, what is left
    // comes with silence after it, and silence follows, as from a receiver with no signal.
    bool loopback = false;
    // As the render device's: buffers a multiple of this many bytes (0: any size), and a
    // refused client initialised again locks the device.
    UINT32 alignmentBytes = 0;
    bool lockOnInitializeAfterFailure = false;
};

struct EndpointConfig {
    // 48 kHz integer PCM formats of the device's channels played exclusively; every other one
    // is refused. A plain WAVEFORMATEX of 1 or 2 channels counts as its extensible twin.
    std::vector<SampleFormat> acceptedFormats{{24, 24}};
    // 2: front left and right; 4: front and back, left and right.
    WORD channels = 2;
    // What IsFormatSupported says of the others; may be a success code such as S_FALSE.
    HRESULT refusal = AUDCLNT_E_UNSUPPORTED_FORMAT;
    // The formats Initialize takes, where the driver disagrees with its own format check
    // (unset: the accepted ones), and what it says of the rest.
    std::optional<std::vector<SampleFormat>> initializableFormats;
    HRESULT initializeRefusal = AUDCLNT_E_UNSUPPORTED_FORMAT;
    REFERENCE_TIME minimumPeriod = 30000;
    REFERENCE_TIME defaultPeriod = 100000;
    // Buffers must be a multiple of this many bytes (0: any size), as on HD-audio hardware.
    UINT32 alignmentBytes = 0;
    // As Vista and Windows 7 do: a second Initialize on a client whose exclusive Initialize
    // failed gets AUDCLNT_E_DEVICE_IN_USE and locks the device, so that every later Initialize
    // of a client not yet initialised, old or new, is refused the same way.
    bool lockOnInitializeAfterFailure = false;
    Pacing pacing = Pacing::kOnDemand;
    // The event is set this many times after Start, and then never again.
    std::optional<std::uint64_t> eventLimit;
    // Events as a USB dock delivers them: each up to half a period early or late, and now and
    // then one held back to come with the next (see EventSchedule). Either pacing.
    bool irregularEvents = false;
    // On its clock, a starved device plays silence instead of its last buffer again.
    bool silenceWhenStarved = false;
    // The event of the period end at which the device has played this many frames comes late
    // by more than a period, once: in real time half a period after the next period's end; on
    // demand after the device has ended that next period without the player.
    std::optional<std::uint64_t> lateEventAtFrame;
    // The device is removed just before the event is set for the time this counts: that event
    // is the last, and from then on the device answers as a removed one (see State::Remove).
    std::optional<std::uint64_t> removalAfterEvents;
    // Whether clients in other processes of the same Wine prefix (or Windows session) share
    // this device, so that an exclusive owner there keeps them out here and the reverse.
    // Otherwise the device is this endpoint's alone, and test processes running at once do
    // not see each other's streams.
    bool ownedAcrossProcesses = false;
    std::vector<Fault> faults;
    // Keeping the call log costs allocations on the player's thread: long real-time runs that
    // measure timing turn it off.
    bool recordCalls = true;
    // When set, released frames go here instead of being kept.
    std::function<void(const std::uint8_t* bytes, std::size_t size)> frameSink;
    // Whether the frames the device played are kept (they are counted either way).
    bool keepPlayed = true;
    // Called each time the player takes or drops a reference to one of the endpoint's objects,
    // with the number of the player's references left, on that thread and outside the
    // endpoint's lock.
    std::function<void(long referencesLeft)> referencesChanged;
    // Every frame the render device begins to play in exclusive mode also goes into a ring in
    // named shared memory, for a capture device (of this endpoint or of one in another process
    // of the same Wine prefix, with ownedAcrossProcesses) to hear: a digital loop.
    bool loopback = false;
    // The capture device beside the render one; none: a render-only endpoint.
    std::optional<CaptureConfig> capture;
};

// A typical HD-audio device played in real time for the given time: 3 ms minimum period,
// refuses 16-bit and plays 24-bit (and 32-bit containers), one event per period, and no event
// after that time, so a player's stream ends through its event time-out.
EndpointConfig RealTimeEndpoint(double seconds);

struct CallRecord {
    std::string method;     // "IAudioClient::Initialize"
    std::string arguments;  // the values passed, as text
    HRESULT result;
};

// A period that ended on the device's clock with nothing queued.
struct Underrun {
    double time;          // microseconds since Start, on the endpoint's clock
    std::uint64_t frame;  // frames the device had played before it: where the glitch begins
    // From that period's end to the player's next ReleaseBuffer; none when none came.
    std::optional<double> lateBy;
};

// Where the real-time clock thread was held up, by the machine or by Wine's server (which every
// SetEvent goes through), and the periods it could not judge: either it was not back before the
// next period's end was due, and went on from where it woke; or it was late for a period's end
// that found nothing queued (see device_lateness.h), and the device waited for the buffer
// instead of counting an underrun. The time it lost was never played, and the device's seconds
// played fall behind the wall clock by that much.
struct ClockHoldUps {
    std::uint64_t count = 0;
    double microseconds = 0.0;  // the time lost, in all
};

// What an endpoint has seen, as one consistent copy.
struct EndpointSnapshot {
    std::vector<CallRecord> calls;
    // References handed out and not yet released, in all and per interface (the nonzero ones).
    long outstandingReferences = 0;
    std::map<std::string, long> outstandingByInterface;
    // The format of the last successful Initialize, if any, and every frame released.
    std::optional<WAVEFORMATEXTENSIBLE> format;
    std::vector<std::uint8_t> captured;
    // Every frame the device began playing, underruns included, and the underruns.
    std::vector<std::uint8_t> played;
    std::vector<Underrun> underruns;
    ClockHoldUps clockHoldUps;
};

// One period of a running stream, on the endpoint's own clock (microseconds since Start).
struct PeriodTiming {
    double eventSet;
    std::optional<double> bufferReleased;  // the first release after this event
};

class VirtualEndpoint {
  public:
    explicit VirtualEndpoint(EndpointConfig config = {});
    ~VirtualEndpoint();
    VirtualEndpoint(const VirtualEndpoint&) = delete;
    VirtualEndpoint& operator=(const VirtualEndpoint&) = delete;

    // Registers the endpoint as this process's MMDevice enumerator class; Uninstall revokes it.
    // E_INVALIDARG, and nothing registered, when a fault names no method of the endpoint or
    // an occurrence of 0.
    HRESULT Install();
    void Uninstall();
    // The endpoint's class object for CLSID_MMDeviceEnumerator, asked for iid: what Install
    // registers, and what a DLL's DllGetClassObject hands out. E_INVALIDARG as for Install.
    HRESULT GetClassObject(REFIID iid, void** object);

    std::vector<CallRecord> Calls() const;
    std::vector<std::string> CallNames() const;
    // The configured faults whose call has not come (yet), in the order configured.
    std::vector<Fault> UnfiredFaults() const;
    // References handed out by the endpoint's objects and not yet released.
    long OutstandingReferences() const;
    // Every frame released to the endpoint, as bytes of the initialised format.
    std::vector<std::uint8_t> CapturedBytes() const;
    // Every frame the device began playing, underruns included (see EndpointConfig::keepPlayed).
    std::vector<std::uint8_t> PlayedBytes() const;
    std::uint64_t PlayedFrames() const;
    std::vector<Underrun> Underruns() const;
    ClockHoldUps HoldUps() const;
    // The format of the last successful Initialize, if any.
    std::optional<WAVEFORMATEXTENSIBLE> StreamFormat() const;
    std::uint64_t EventsSet() const;
    std::vector<PeriodTiming> Timings() const;
    // The handle last given to SetEventHandle, so a test can see whether it was closed.
    HANDLE LastEventHandle() const;
    EndpointSnapshot Snapshot() const;
    // The same without the frames (captured left empty).
    EndpointSnapshot CallSnapshot() const;

    // For calls a test intercepts outside the endpoint, such as the player's kernel and
    // scheduler calls: the fault configured for this occurrence of method, if any, and an entry
    // in the same call log, so that one log shows every call in order.
    std::optional<HRESULT> TakeFault(const std::string& method);
    void Record(const std::string& method, std::string arguments, HRESULT result);

    struct State;

  private:
    std::shared_ptr<State> state_;
    DWORD cookie_ = 0;
    bool installed_ = false;
};

// Writes bytes of the given PCM format as a WAV file.
bool WriteWavFile(const std::string& path, const WAVEFORMATEXTENSIBLE& format,
                  const std::vector<std::uint8_t>& bytes);
// Writes the file anew with these contents, taking no lock of this process: also safe as the
// process ends.
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& contents);

}  // namespace virtual_endpoint
