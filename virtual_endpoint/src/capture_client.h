#pragma once

#include "audio_client.h"

namespace virtual_endpoint {

// The capture service of an initialised audio client of the capture device; keeps the client
// alive while it lives.
class CaptureClient : public ComObject<IAudioCaptureClient> {
  public:
    CaptureClient(std::shared_ptr<State> state, AudioClient* client);

    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags,
                                        UINT64* devicePosition, UINT64* counterPosition) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override;
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override;

  private:
    ~CaptureClient() override;
    AudioClient* client_;
};

}  // namespace virtual_endpoint
