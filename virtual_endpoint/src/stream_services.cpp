/*
 * Serves the player an audio client's clock and per-channel stream volume. Every method passes a
 * body to Call, and the body reads or changes the client's rate, played frames or volume list.
 * Each object pairs a Retain of its client when made with a Drop when destroyed. The volume
 * setters copy the whole list from the client, change it, and hand it back through SetVolumes.
 */
#include "stream_services.h"

namespace virtual_endpoint {

AudioClock::AudioClock(std::shared_ptr<State> state, AudioClient* client)
    : ComObject(std::move(state), "IAudioClock", Holder::kPlayer, Belongs::kToDevice),
      client_(client) {
    client_->Retain();
}

AudioClock::~AudioClock() { client_->Drop(); }

HRESULT AudioClock::GetFrequency(UINT64* frequency) {
    return Call("GetFrequency", "", [&]() -> HRESULT {
        if (frequency == nullptr) return E_POINTER;
        *frequency = client_->Rate();
        return S_OK;
    });
}

HRESULT AudioClock::GetPosition(UINT64* position, UINT64* counter) {
    return Call("GetPosition", "", [&]() -> HRESULT {
        if (position == nullptr) return E_POINTER;
        *position = client_->FramesPlayed();
        // The counter is optional: a null counter still gets S_OK with the position.
        if (counter != nullptr) {
            // The performance counter's time in 100-ns units, as the platform gives it.
            LARGE_INTEGER now;
            LARGE_INTEGER frequency;
            // Ticks are turned into 100-ns units: 6,000,000 ticks at 3,000,000 per second is 2 s,
            // which gives 20,000,000.
            QueryPerformanceCounter(&now);
            QueryPerformanceFrequency(&frequency);
            *counter = static_cast<UINT64>(static_cast<double>(now.QuadPart) * 1e7 /
                                           static_cast<double>(frequency.QuadPart));
        }
        return S_OK;
    });
}

HRESULT AudioClock::GetCharacteristics(DWORD* characteristics) {
    return Call("GetCharacteristics", "", [&]() -> HRESULT {
        if (characteristics == nullptr) return E_POINTER;
        *characteristics = 0;  // the platform defines no characteristics
        return S_OK;
    });
}

StreamVolume::StreamVolume(std::shared_ptr<State> state, AudioClient* client)
    : ComObject(std::move(state), "IAudioStreamVolume", Holder::kPlayer, Belongs::kToDevice),
      client_(client) {
    client_->Retain();
}

StreamVolume::~StreamVolume() { client_->Drop(); }

HRESULT StreamVolume::GetChannelCount(UINT32* count) {
    return Call("GetChannelCount", "", [&]() -> HRESULT {
        if (count == nullptr) return E_POINTER;
        *count = static_cast<UINT32>(client_->Volumes().size());
        return S_OK;
    });
}

HRESULT StreamVolume::SetChannelVolume(UINT32 index, const float level) {
    return Call("SetChannelVolume", "index=" + std::to_string(index), [&]() -> HRESULT {
        std::vector<float> volumes = client_->Volumes();
        // The negated range test also rejects NaN, for which both comparisons are false.
        if (index >= volumes.size() || !(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
        // Only this channel changes in the copy; the other channels go back to the client as they
        // were.
        volumes[index] = level;
        client_->SetVolumes(volumes);
        return S_OK;
    });
}

HRESULT StreamVolume::GetChannelVolume(UINT32 index, float* level) {
    return Call("GetChannelVolume", "index=" + std::to_string(index), [&]() -> HRESULT {
        if (level == nullptr) return E_POINTER;
        const std::vector<float> volumes = client_->Volumes();
        if (index >= volumes.size()) return E_INVALIDARG;
        *level = volumes[index];
        return S_OK;
    });
}

HRESULT StreamVolume::SetAllVolumes(UINT32 count, const float* levels) {
    return Call("SetAllVolumes", "count=" + std::to_string(count), [&]() -> HRESULT {
        if (levels == nullptr) return E_POINTER;
        std::vector<float> volumes = client_->Volumes();
        // The count must equal the channel count exactly; no partial update is possible.
        if (count != volumes.size()) return E_INVALIDARG;
        for (UINT32 i = 0; i < count; ++i) {
            // Returning here leaves the client untouched, because only the local copy was changed
            // so far.
            if (!(levels[i] >= 0.0f && levels[i] <= 1.0f)) return E_INVALIDARG;
            volumes[i] = levels[i];
        }
        client_->SetVolumes(volumes);
        return S_OK;
    });
}

HRESULT StreamVolume::GetAllVolumes(UINT32 count, float* levels) {
    return Call("GetAllVolumes", "count=" + std::to_string(count), [&]() -> HRESULT {
        if (levels == nullptr) return E_POINTER;
        const std::vector<float> volumes = client_->Volumes();
        // The count must match exactly, so a larger array does not get the first entries filled.
        if (count != volumes.size()) return E_INVALIDARG;
        for (UINT32 i = 0; i < count; ++i) levels[i] = volumes[i];
        return S_OK;
    });
}

}  // namespace virtual_endpoint
