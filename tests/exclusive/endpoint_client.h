/*
 * Opens one client of the installed endpoint: an enumerator, its default device for the flow, and
 * an IAudioClient, all made in the constructor together with an auto-reset event. Initialize,
 * Prepare, GetService and Lend take the stream further, and each returns the HRESULT of its step.
 * The destructor releases the render or capture service, if one was obtained, then the client,
 * device and enumerator, and closes the event. RecordingListener is a notification client that
 * lives on the stack: it only counts references and writes each callback it gets, in order, as a
 * line of text.
 */
#pragma once

#include "exclusive/exclusive_format.h"
#include "stream_harness.h"

#include <string>
#include <vector>

// A client of the installed endpoint's default render or capture device, opened as far as a
// step needs. The usual format is 24-bit stereo for rendering, 24 valid bits in 32 for capture.
class Client {
  public:
    // format_ gets the 24-bit default from its member initializer before this body runs; a capture
    // client then swaps in 24 valid bits in 32.
    explicit Client(EDataFlow dataFlow = eRender) : flow(dataFlow) {
        if (flow == eCapture) format_ = MakeStreamFormat({32, 24});
        CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                         reinterpret_cast<void**>(&enumerator_));
        enumerator_->GetDefaultAudioEndpoint(flow, eConsole, &device_);
        device_->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&audio));
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    // The services exist only after GetService, so they are released only when set; the rest go in
    // reverse order of creation.
    ~Client() {
        if (render != nullptr) render->Release();
        if (capture != nullptr) capture->Release();
        audio->Release();
        device_->Release();
        enumerator_->Release();
        CloseHandle(event_);
    }
    // 30000 units of 100 ns is 3 ms; an exclusive event-driven stream needs the duration and the
    // period to be equal.
    HRESULT Initialize(REFERENCE_TIME duration = 30000, REFERENCE_TIME period = 30000) {
        return audio->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                 duration, period, &format_.Format, nullptr);
    }
    // Stops at the first step that fails and returns its result. The event handle can only be set
    // once Initialize has asked for event callbacks.
    HRESULT Prepare() {  // initialised, event set, render or capture service obtained
        HRESULT result = Initialize();
        if (SUCCEEDED(result)) result = audio->SetEventHandle(event_);
        if (SUCCEEDED(result)) result = GetService();
        return result;
    }
    // The service matches the client's flow and is stored in capture or render, which the
    // destructor releases.
    HRESULT GetService() {
        return flow == eCapture
                   ? audio->GetService(IID_IAudioCaptureClient, reinterpret_cast<void**>(&capture))
                   : audio->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&render));
    }
    // Asks for 144 frames by default and throws the pointer away; this needs the render service
    // that Prepare obtains.
    HRESULT Lend(UINT32 frames = 144) {
        BYTE* data = nullptr;
        return render->GetBuffer(frames, &data);
    }
    HANDLE event() const { return event_; }
    IMMDeviceEnumerator* enumerator() const { return enumerator_; }
    IMMDevice* device() const { return device_; }
    const WAVEFORMATEX* format() const { return &format_.Format; }

    const EDataFlow flow;
    IAudioClient* audio = nullptr;
    IAudioRenderClient* render = nullptr;
    IAudioCaptureClient* capture = nullptr;

  private:
    IMMDeviceEnumerator* enumerator_ = nullptr;
    IMMDevice* device_ = nullptr;
    HANDLE event_ = nullptr;
    StreamFormat format_ = MakeStreamFormat({24, 24});
};

// What a notification client was told, in order.
class RecordingListener : public IMMNotificationClient {
  public:
    // Refuses every interface, IUnknown included, and nulls the out pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Only counts; nothing is ever deleted. The count starts at 1, so references minus 1 is what
    // others hold.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD state) override {
        heard.push_back("state " + std::to_string(state));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override {
        heard.push_back("added");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override {
        heard.push_back("removed " + Narrow(id));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role,
                                                     LPCWSTR id) override {
        heard.push_back("default " + std::to_string(flow) + "/" + std::to_string(role) + " " +
                        (id == nullptr ? "none" : Narrow(id)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
        heard.push_back("property");
        return S_OK;
    }
    // Cuts each wide character down to a char, which keeps only ASCII text intact.
    static std::string Narrow(LPCWSTR text) { return std::string(text, text + wcslen(text)); }

    ULONG references = 1;
    std::vector<std::string> heard;
};
