/*
 * Reads a started WASAPI capture stream one packet per Next call. It waits on the stream's event
 * in 100 ms slices, then drains the device with GetBuffer until it reports the buffer empty. Each
 * packet's bytes are lent to the caller until the following Next releases them. The first failure
 * is kept in failure_ and returned by every later call, so a broken source never restarts.
 */
#include "wasapi_capture_source.h"

#include <cstdio>
#include <utility>

#include "wasapi_failure.h"
#include "wasapi_format.h"

namespace {

// Each wait for the event is this short, so that the caller sees a stop request promptly...
constexpr DWORD kWaitSliceMs = 100;
// ...and this many quiet slices in a row, 2 s, mean the device has stopped delivering.
constexpr unsigned kQuietSlicesLimit = 20;

// Builds one line for the user: exclusive mode shows the buffer's frame count, shared mode the mix
// format's channels and rate. The period converts from 100-ns units to milliseconds, so 30000
// units print as "3 ms period".
std::string DescribeStream(const CaptureStream& stream, const AudioFormat& format,
                           const std::string& deviceName) {
    char period[64];
    std::snprintf(period, sizeof period, "%g ms period",
                  static_cast<double>(stream.period) / 10000.0);
    std::string text;
    if (stream.exclusive) {
        text = "exclusive, event-driven, " + DescribeSamples(format) + ", " + period + " (" +
               std::to_string(stream.bufferFrames) + " frames)";
    } else {
        text = "shared, event-driven, the mix format: " + DescribeSamples(format) + ", " +
               std::to_string(format.channels) + " channels at " +
               std::to_string(format.sampleRate) + " Hz, " + period;
    }
    return text + ", " + deviceName;
}

}  // namespace

WasapiCaptureSource::WasapiCaptureSource(std::unique_ptr<WasapiObjects> objects,
                                         const CaptureStream& stream, const AudioFormat& format,
                                         const std::string& deviceName)
    : objects_(std::move(objects)),
      format_(format),
      description_(DescribeStream(stream, format, deviceName)) {}

// Keeps the problem so that every later Next repeats it, copies it out, and reports failure; every
// failing path of Next ends here.
CaptureStatus WasapiCaptureSource::Fail(std::string problem, std::string& out) {
    failure_ = std::move(problem);
    out = failure_;
    return CaptureStatus::kFailed;
}

CaptureStatus WasapiCaptureSource::Next(CapturePacket& packet, std::string& problem) {
    packet = CapturePacket{};
    if (!failure_.empty()) {
        problem = failure_;
        return CaptureStatus::kFailed;
    }
    IAudioCaptureClient* const capture = objects_->captureClient;
    // Releasing here, rather than right after reading, keeps the previous packet's bytes valid
    // until the caller comes back for the next one.
    if (holding_) {
        // The whole packet, as GetBuffer lent it: a count of 0 would keep it to be read again.
        holding_ = false;
        const HRESULT released = capture->ReleaseBuffer(heldFrames_);
        if (FAILED(released))
            return Fail(FailedCall("IAudioCaptureClient::ReleaseBuffer", released), problem);
    }
    for (;;) {
        // A new event is awaited only once the previous round's packets are all read; within a
        // round GetBuffer is called again at once.
        if (!inRound_) {
            const DWORD waited = WaitForSingleObject(objects_->event, kWaitSliceMs);
            if (waited == WAIT_TIMEOUT) {
                // Each timeout returns kNothing so the caller can check for a stop. Any event
                // resets the count, so only 20 timeouts in a row, 2 s, fail the source.
                if (++quietSlices_ < kQuietSlicesLimit) return CaptureStatus::kNothing;
                return Fail("no capture event for 2 s: the device stopped delivering", problem);
            }
            if (waited != WAIT_OBJECT_0) {
                return Fail(FailedCall("WaitForSingleObject", HRESULT_FROM_WIN32(GetLastError())),
                            problem);
            }
            quietSlices_ = 0;
            inRound_ = true;
        }
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        const HRESULT result = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (FAILED(result))
            return Fail(FailedCall("IAudioCaptureClient::GetBuffer", result), problem);
        // AUDCLNT_S_BUFFER_EMPTY is a success code: it passes the FAILED test above and must be
        // checked on its own.
        if (result == AUDCLNT_S_BUFFER_EMPTY) {
            inRound_ = false;  // every packet of this event is read: wait for the next
            continue;
        }
        holding_ = true;
        heldFrames_ = frames;
        packet.silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
        packet.discontinuity = (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0;
        // A silent packet lends no bytes; its frame count alone stands for silence.
        packet.bytes = packet.silent ? nullptr : data;
        packet.frames = frames;
        return CaptureStatus::kPacket;
    }
}
