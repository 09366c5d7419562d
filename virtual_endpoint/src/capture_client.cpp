/*
 * Serves a capture client's calls by forwarding each one, inside Call with the method's name and
 * its arguments as text, to the audio client that created it, which guards the CaptureStream
 * holding the packets. GetBuffer lends the oldest packet in place, ReleaseBuffer hands it back,
 * and GetNextPacketSize reports the frames of the packet after any lent one.
 */
#include "capture_client.h"

namespace virtual_endpoint {

CaptureClient::CaptureClient(std::shared_ptr<State> state, AudioClient* client)
    : ComObject(std::move(state), "IAudioCaptureClient", Holder::kPlayer,
                Belongs::kToCaptureDevice),
      client_(client) {
    // Retained here and dropped in the destructor, so the audio client outlives this object.
    client_->Retain();
}

CaptureClient::~CaptureClient() { client_->Drop(); }

HRESULT CaptureClient::GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition,
                                 UINT64* counterPosition) {
    const std::string arguments =
        "data=" + Pointer(data) + " frames=" + Pointer(frames) + " flags=" + Pointer(flags) +
        " position=" + Pointer(devicePosition) + " counter=" + Pointer(counterPosition);
    // Windows 10 and later null the data pointer on every failure, before any check.
    if (data != nullptr) *data = nullptr;
    return Call("GetBuffer", arguments, [&]() -> HRESULT {
        if (data == nullptr || frames == nullptr || flags == nullptr) return E_POINTER;
        const CapturePacket* packet = nullptr;
        // Refuses with AUDCLNT_E_OUT_OF_ORDER while a packet is already lent, and succeeds with
        // AUDCLNT_S_BUFFER_EMPTY and a null packet when none waits.
        const HRESULT result = client_->LendPacket(&packet);
        if (FAILED(result)) return result;  // the other out-values stay as they were
        *frames = packet != nullptr ? packet->frames : 0;
        *flags = packet != nullptr ? packet->flags : 0;
        if (packet == nullptr) return result;  // AUDCLNT_S_BUFFER_EMPTY: no packet, data null
        // The client reads the packet in place until it releases it.
        *data = const_cast<BYTE*>(packet->bytes.data());
        // Both positions are optional: a null pointer only skips that value, unlike data, frames
        // and flags.
        if (devicePosition != nullptr) *devicePosition = packet->position;
        if (counterPosition != nullptr) *counterPosition = packet->counter;
        return result;
    });
}

HRESULT CaptureClient::ReleaseBuffer(UINT32 frames) {
    // Releasing 0 frames hands the packet back unread so the next GetBuffer lends it again; any
    // other count must equal the packet's frames.
    return Call("ReleaseBuffer", "frames=" + std::to_string(frames),
                [&] { return client_->ReleasePacket(frames); });
}

HRESULT CaptureClient::GetNextPacketSize(UINT32* frames) {
    return Call("GetNextPacketSize", "frames=" + Pointer(frames), [&]() -> HRESULT {
        if (frames == nullptr) return E_POINTER;
        *frames = client_->NextPacketFrames();
        return S_OK;
    });
}

}  // namespace virtual_endpoint
