/*
 * Tests an allocator spy that, on the thread it watches, fails the first CoTaskMemAlloc of exactly
 * sizeof(WAVEFORMATEXTENSIBLE) that follows a format the endpoint accepted. RegisteredSpy installs
 * the spy with COM for one test's scope, and Allocates probes the allocator by allocating a block
 * and freeing it at once. The first test checks that the block survives before any format and
 * after a refused one, that sizes one byte either side pass, and that the matching block fails
 * once only. The second test watches no thread, so the stream goes on to Initialize and meets its
 * configured fault.
 */
#include <gtest/gtest.h>

#include "format_allocation_failure.h"
#include "exclusive/exclusive_format.h"
#include "exclusive/exclusive_stream.h"
#include "tone/tone_generator.h"

namespace {

using virtual_endpoint::EndpointConfig;
using virtual_endpoint::Fault;
using virtual_endpoint::VirtualEndpoint;

// The spy registered for the life of a test. A spy that has fired, or that watches another
// thread, never reads the endpoint again, so it may outlive the endpoint in the allocator.
class RegisteredSpy {
  public:
    // COM keeps its own reference while the spy is registered, so the creating reference is
    // released straight away, whether or not registration succeeded.
    RegisteredSpy(const VirtualEndpoint& endpoint, DWORD playerThread) {
        auto* spy = new endpoint_dll::FormatAllocationFailure(endpoint, playerThread);
        registered_ = SUCCEEDED(CoRegisterMallocSpy(spy));
        spy->Release();
    }
    // Only a registration that succeeded is revoked.
    ~RegisteredSpy() {
        if (registered_) CoRevokeMallocSpy();
    }
    bool registered() const { return registered_; }

  private:
    bool registered_ = false;
};

// The block is freed at once; CoTaskMemFree ignores null, so a refused allocation simply reads as
// false.
bool Allocates(SIZE_T size) {
    void* block = CoTaskMemAlloc(size);
    CoTaskMemFree(block);
    return block != nullptr;
}

// Returns null when there is no default render endpoint or activation fails; the device is
// released in both cases.
IAudioClient* ActivateClient(IMMDeviceEnumerator* enumerator) {
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device))) {
        device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client));
        device->Release();
    }
    return client;
}

// The endpoint takes only 24-in-24 formats, so the 16-bit request is refused and must not arm the
// spy; only the accepted 24-bit request does.
TEST(FormatAllocationFailure, RefusesOnlyTheFirstFormatBlockAfterAnAcceptedFormat) {
    EndpointConfig config;
    config.acceptedFormats = {{24, 24}};
    VirtualEndpoint endpoint(config);
    ASSERT_HRESULT_SUCCEEDED(endpoint.Install());
    const RegisteredSpy spy(endpoint, GetCurrentThreadId());
    ASSERT_TRUE(spy.registered());

    IMMDeviceEnumerator* enumerator = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                                              IID_IMMDeviceEnumerator,
                                              reinterpret_cast<void**>(&enumerator)));
    IAudioClient* client = ActivateClient(enumerator);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(Allocates(sizeof(WAVEFORMATEXTENSIBLE))) << "before any format was accepted";

    WAVEFORMATEXTENSIBLE refused = MakeStreamFormat({16, 16});
    EXPECT_NE(client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &refused.Format, nullptr),
              S_OK);
    EXPECT_TRUE(Allocates(sizeof(WAVEFORMATEXTENSIBLE))) << "after a refused format";

    WAVEFORMATEXTENSIBLE accepted = MakeStreamFormat({24, 24});
    EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &accepted.Format, nullptr),
              S_OK);
    // One byte either side of the format block's size is let through, so the spy matches on the
    // exact size.
    EXPECT_TRUE(Allocates(sizeof(WAVEFORMATEXTENSIBLE) - 1)) << "another size";
    EXPECT_TRUE(Allocates(sizeof(WAVEFORMATEXTENSIBLE) + 1)) << "another size";
    EXPECT_FALSE(Allocates(sizeof(WAVEFORMATEXTENSIBLE))) << "the format's block";
    EXPECT_TRUE(Allocates(sizeof(WAVEFORMATEXTENSIBLE))) << "only once";

    client->Release();
    enumerator->Release();
}

TEST(FormatAllocationFailure, LeavesOtherThreadsAlone) {
    EndpointConfig config;
    // The first Initialize fails with this code, so getting it back shows how far the stream got.
    config.faults = {Fault{"IAudioClient::Initialize", 1, AUDCLNT_E_DEVICE_IN_USE}};
    VirtualEndpoint endpoint(config);
    ASSERT_HRESULT_SUCCEEDED(endpoint.Install());
    // A spy that watches no thread leaves every allocation of the stream alone.
    const RegisteredSpy spy(endpoint, 0);  // no thread has the id 0
    ASSERT_TRUE(spy.registered());
    ToneGenerator generator{};
    // The format block was allocated, so the stream got as far as Initialize.
    EXPECT_EQ(PlayExclusiveStream(generator), AUDCLNT_E_DEVICE_IN_USE);
}

}  // namespace
