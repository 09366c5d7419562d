#pragma once

#include "audio_client.h"

namespace virtual_endpoint {

// The stream's clock: its position is the frames the device has played, counted in frames
// (its frequency is the stream's rate). Keeps the client alive while it lives.
class AudioClock : public ComObject<IAudioClock> {
  public:
    AudioClock(std::shared_ptr<State> state, AudioClient* client);

    HRESULT STDMETHODCALLTYPE GetFrequency(UINT64* frequency) override;
    HRESULT STDMETHODCALLTYPE GetPosition(UINT64* position, UINT64* counter) override;
    HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override;

  private:
    ~AudioClock() override;
    AudioClient* client_;
};

// The stream's volume per channel, from 0 to 1, which the engine applies in shared mode; an
// exclusive stream bypasses the engine and plays its samples as they are. Keeps the client
// alive while it lives.
class StreamVolume : public ComObject<IAudioStreamVolume> {
  public:
    StreamVolume(std::shared_ptr<State> state, AudioClient* client);

    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT32* count) override;
    HRESULT STDMETHODCALLTYPE SetChannelVolume(UINT32 index, const float level) override;
    HRESULT STDMETHODCALLTYPE GetChannelVolume(UINT32 index, float* level) override;
    HRESULT STDMETHODCALLTYPE SetAllVolumes(UINT32 count, const float* levels) override;
    HRESULT STDMETHODCALLTYPE GetAllVolumes(UINT32 count, float* levels) override;

  private:
    ~StreamVolume() override;
    AudioClient* client_;
};

}  // namespace virtual_endpoint
