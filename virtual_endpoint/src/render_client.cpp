/*
 * Lends the player an audio client's render buffer. GetBuffer and ReleaseBuffer pass their
 * argument text and a body to Call, and the body asks the client's LendBuffer or TakeBuffer. A
 * Retain of the client when this object is made pairs with a Drop when it is destroyed.
 */
#include "render_client.h"

namespace virtual_endpoint {

RenderClient::RenderClient(std::shared_ptr<State> state, AudioClient* client)
    : ComObject(std::move(state), "IAudioRenderClient", Holder::kPlayer, Belongs::kToDevice),
      client_(client) {
    client_->Retain();
}

RenderClient::~RenderClient() { client_->Drop(); }

HRESULT RenderClient::GetBuffer(UINT32 frameCount, BYTE** data) {
    const std::string arguments = "frames=" + std::to_string(frameCount) + " data=" + Pointer(data);
    // The documentation leaves the pointer alone on failure, but Windows sets it to null.
    if (data != nullptr) *data = nullptr;
    // The pointer is cleared before Call, so it is null even when Call does not run the body.
    return Call("GetBuffer", arguments, [&] { return client_->LendBuffer(frameCount, data); });
}

HRESULT RenderClient::ReleaseBuffer(UINT32 frameCount, DWORD flags) {
    return Call("ReleaseBuffer", "frames=" + std::to_string(frameCount) + " flags=" + Hex(flags),
                [&] { return client_->TakeBuffer(frameCount, flags); });
}

}  // namespace virtual_endpoint
