#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "endpoint_state.h"

namespace virtual_endpoint {

// Who holds an object's references: the player, whose references count as outstanding on the
// endpoint until released and whose AddRef and Release calls are logged, or the endpoint itself
// and the component runtime, which are neither.
enum class Holder { kPlayer, kEndpoint };

// What an object belongs to: the render or the capture device (the device itself, its audio
// clients and their services), whose methods all answer AUDCLNT_E_DEVICE_INVALIDATED once that
// device is removed, or the enumeration, which goes on without it.
enum class Belongs { kToEnumeration, kToDevice, kToCaptureDevice };

// Reference counting and QueryInterface for one interface of the endpoint. The count is atomic:
// COM lets any thread call AddRef and Release. References that the endpoint's own objects hold
// on each other (Retain/Drop) are never the player's.
template <typename Interface>
class ComObject : public Interface {
  public:
    ComObject(std::shared_ptr<State> state, const char* interfaceName,
              Holder holder = Holder::kPlayer, Belongs belongs = Belongs::kToEnumeration)
        : state_(std::move(state)),
          name_(interfaceName),
          player_(holder == Holder::kPlayer),
          ofDevice_(belongs != Belongs::kToEnumeration),
          flow_(belongs == Belongs::kToCaptureDevice ? eCapture : eRender) {
        if (player_) {  // the reference its creator hands out
            state_->NoteReferences(state_->AddOutstanding(name_, 1));
        }
    }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override {
        const ULONG count = ++references_;
        if (player_) {
            const long left = state_->AddOutstanding(name_, 1);
            state_->Record(name_ + "::AddRef", "", static_cast<HRESULT>(count));
            state_->NoteReferences(left);
        }
        return count;
    }

    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = --references_;
        const std::shared_ptr<State> state = state_;  // outlives this object
        long playerReferencesLeft = -1;
        if (player_) {
            playerReferencesLeft = state->AddOutstanding(name_, -1);
            state->Record(name_ + "::Release", "", static_cast<HRESULT>(count));
        }
        if (count == 0) delete this;
        if (playerReferencesLeft >= 0) state->NoteReferences(playerReferencesLeft);
        return count;
    }

    // One more reference, unless the object is already on its way out (none left), for handing
    // out a living object under a lock that its destructor takes too. It counts as the
    // player's once CountHandedOut is called, outside that lock.
    bool TryRetain() {
        ULONG count = references_;
        do {
            if (count == 0) return false;
        } while (!references_.compare_exchange_weak(count, count + 1));
        return true;
    }
    void CountHandedOut() {
        if (player_) state_->NoteReferences(state_->AddOutstanding(name_, 1));
    }

    void Retain() { ++references_; }
    void Drop() {
        if (--references_ == 0) delete this;
    }

  protected:
    virtual ~ComObject() = default;

    template <typename Body>
    HRESULT Call(const char* method, std::string arguments, Body body) {
        return RunCall(*state_, name_ + "::" + method, std::move(arguments), [&]() -> HRESULT {
            if (ofDevice_ && state_->Removed(flow_)) return AUDCLNT_E_DEVICE_INVALIDATED;
            return body();
        });
    }

    std::shared_ptr<State> state_;

  private:
    std::string name_;
    const bool player_;
    const bool ofDevice_;
    const EDataFlow flow_;
    std::atomic<ULONG> references_{1};
};

}  // namespace virtual_endpoint
