// The endpoint's answers where the platform's documentation, and what Windows was seen to do,
// fix them: the table tests/data/endpoint_conformance.txt, one call per row, in a state of the
// stream or the device, with its arguments, the result and the out-values expected.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "embedded_lines.h"
#include "endpoint_client.h"

// The conformance table's lines; Rows splits each line at tabs into a Row.
extern const EmbeddedLines kEndpointConformanceTable;

namespace {

using virtual_endpoint::EndpointConfig;

// A row's key=value arguments; the usual value for a key not given.
class Arguments {
  public:
    // A lone "-" means no arguments. Each word is split at its first '='. A word with no '='
    // becomes both key and value, because find gives npos and npos + 1 wraps to 0. A repeated key
    // keeps its last value.
    explicit Arguments(const std::string& text) {
        std::istringstream words(text == "-" ? "" : text);
        for (std::string word; words >> word;) {
            const std::size_t equals = word.find('=');
            values_[word.substr(0, equals)] = word.substr(equals + 1);
        }
    }
    std::string Text(const std::string& key, const std::string& usual) const {
        const auto value = values_.find(key);
        return value == values_.end() ? usual : value->second;
    }
    // Base 0, so "0x10" reads as 16 and "010" as 8. A missing or empty value gives usual; text
    // that is not a number gives 0.
    unsigned long Number(const std::string& key, unsigned long usual) const {
        const std::string text = Text(key, "");
        return text.empty() ? usual : std::strtoul(text.c_str(), nullptr, 0);
    }
    // out=null asks the call to be given a null out pointer.
    bool NullOut() const { return Text("out", "") == "null"; }

  private:
    std::map<std::string, std::string> values_;
};

// out stays "-" for calls that report only their result, which matches the table's column for such
// rows.
struct Outcome {
    HRESULT result;
    std::string out = "-";
};

std::string Set(const void* pointer) { return pointer == nullptr ? "null" : "set"; }

// A non-null pointer of any type, to see whether a call nulls it.
template <typename Pointer>
Pointer Stale(Client& c) {
    // The client's own address, recast, serves as a marker value. Comparing against it afterwards
    // tells whether the call nulled the out parameter, set it, or left it alone.
    return reinterpret_cast<Pointer>(&c);
}

template <typename Enumeration>
Enumeration AsEnumeration(unsigned long value) {
    // As a caller's stray integer arrives: a cast of a value out of the enumeration's range
    // would be unspecified.
    Enumeration result;
    // Wraps the number into an int first, so the enumeration receives the caller's bits unchanged.
    const int number = static_cast<int>(value);
    static_assert(sizeof result == sizeof number, "enumerations are ints on Windows");
    std::memcpy(&result, &number, sizeof result);
    return result;
}

// Block align and byte rate follow from the arguments: stereo 24-bit gives 2 * 24 / 8 = 6 bytes
// per frame and 48000 * 6 = 288000 bytes a second. cbSize 22 counts the extensible fields after
// WAVEFORMATEX. The channel mask is front centre for one channel and front left plus right
// otherwise.
WAVEFORMATEXTENSIBLE Format(WORD tag, WORD channels, WORD bits, DWORD rate = 48000) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = tag;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = bits;
    format.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        format.Format.cbSize = 22;
        format.Samples.wValidBitsPerSample = bits;
        format.dwChannelMask =
            channels == 1 ? SPEAKER_FRONT_CENTER : SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
        format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    }
    return format;
}

// Same layout as the extensible PCM format, with only the subformat changed to float.
WAVEFORMATEXTENSIBLE FloatFormat(WORD channels) {
    WAVEFORMATEXTENSIBLE format = Format(WAVE_FORMAT_EXTENSIBLE, channels, 32);
    format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    return format;
}

// format=null; 16: extensible 16-bit stereo; plain, plain16, plain-mono, plain8: a plain
// WAVEFORMATEX of 24-bit stereo, 16-bit stereo, 24-bit mono, 8-bit stereo; float: 32-bit float
// stereo (the mix format); plain-float, float-mono; 44100: 24-bit stereo at 44.1 kHz; none: the
// usual.
struct FormatArgument {
    // A name that matches none of these, such as "24", keeps the default 24-bit extensible stereo;
    // only a missing name falls back to the client's own format, in Get.
    explicit FormatArgument(const Arguments& arguments) : name(arguments.Text("format", "")) {
        if (name == "16") format = Format(WAVE_FORMAT_EXTENSIBLE, 2, 16);
        if (name == "plain") format = Format(WAVE_FORMAT_PCM, 2, 24);
        if (name == "plain16") format = Format(WAVE_FORMAT_PCM, 2, 16);
        if (name == "plain-mono") format = Format(WAVE_FORMAT_PCM, 1, 24);
        if (name == "plain8") format = Format(WAVE_FORMAT_PCM, 2, 8);
        if (name == "plain-float") format = Format(WAVE_FORMAT_IEEE_FLOAT, 2, 32);
        if (name == "float") format = FloatFormat(2);
        if (name == "float-mono") format = FloatFormat(1);
        if (name == "44100") format = Format(WAVE_FORMAT_EXTENSIBLE, 2, 24, 44100);
    }
    const WAVEFORMATEX* Get(const Client& c) const {
        if (name == "null") return nullptr;
        return name.empty() ? c.format() : &format.Format;
    }
    std::string name;
    WAVEFORMATEXTENSIBLE format = Format(WAVE_FORMAT_EXTENSIBLE, 2, 24);
};

// A mode other than the two names is parsed as a number and passed on as it stands. For example,
// mode=2 reaches the call as the value 2, whether or not that is a valid share mode.
AUDCLNT_SHAREMODE ShareMode(const Arguments& arguments) {
    const std::string mode = arguments.Text("mode", "exclusive");
    if (mode == "exclusive") return AUDCLNT_SHAREMODE_EXCLUSIVE;
    if (mode == "shared") return AUDCLNT_SHAREMODE_SHARED;
    return AsEnumeration<AUDCLNT_SHAREMODE>(std::strtoul(mode.c_str(), nullptr, 0));
}

// Returns "none" for a null device or a failed GetId, and frees the id string the call returned.
std::string DeviceId(IMMDevice* device) {
    LPWSTR id = nullptr;
    if (device == nullptr || FAILED(device->GetId(&id))) return "none";
    const std::string text(id, id + wcslen(id));  // ids are ASCII
    CoTaskMemFree(id);
    return text;
}

// "default" for the default device, "other" for another, "null" for none.
std::string Which(Client& c, IMMDevice* device) {
    if (device == nullptr) return "null";
    const std::string which = DeviceId(device) == DeviceId(c.device()) ? "default" : "other";
    device->Release();
    return which;
}

// out=null passes a null pointer and reports only the result. Otherwise the returned format is
// described and freed; for example, a 48 kHz float stereo mix reads "2 channels 48000 Hz 32 bits
// float". A plain or non-float format reads "other".
Outcome Mix(Client& c, const Arguments& a) {
    if (a.NullOut()) return {c.audio->GetMixFormat(nullptr)};
    WAVEFORMATEX* mix = nullptr;
    const HRESULT result = c.audio->GetMixFormat(&mix);
    if (mix == nullptr) return {result, "null"};
    const bool isFloat =
        mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
        reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mix)->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    const std::string out =
        std::to_string(mix->nChannels) + " channels " + std::to_string(mix->nSamplesPerSec) +
        " Hz " + std::to_string(mix->wBitsPerSample) + " bits" + (isFloat ? " float" : " other");
    CoTaskMemFree(mix);
    return {result, out};
}

// PKEY_Device_FriendlyName, as the platform publishes it.
const PROPERTYKEY kFriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

// The store starts as the marker so a call that nulls it reads "null". Otherwise out is the
// friendly name, or "no name" when that value is missing or is not a wide string.
Outcome Properties(Client& c, const Arguments& a) {
    if (a.NullOut()) return {c.device()->OpenPropertyStore(STGM_READ, nullptr)};
    IPropertyStore* store = Stale<IPropertyStore*>(c);
    const HRESULT result = c.device()->OpenPropertyStore(STGM_READ, &store);
    if (store == nullptr) return {result, "null"};
    PROPVARIANT name;
    PropVariantInit(&name);
    std::string out = "no name";
    if (SUCCEEDED(store->GetValue(kFriendlyName, &name)) && name.vt == VT_LPWSTR) {
        out = std::string(name.pwszVal, name.pwszVal + wcslen(name.pwszVal));  // ASCII
    }
    PropVariantClear(&name);
    store->Release();
    return {result, out};
}

// The stream's clock: its frequency, or its position.
Outcome Clock(Client& c, bool position) {
    // If the clock service is refused, out reads "no clock" and no clock call is made. A clock
    // call that fails without writing shows 0.
    IAudioClock* clock = nullptr;
    HRESULT result = c.audio->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&clock));
    if (FAILED(result)) return {result, "no clock"};
    UINT64 value = 0;
    result = position ? clock->GetPosition(&value, nullptr) : clock->GetFrequency(&value);
    clock->Release();
    return {result, std::to_string(value)};
}

// The stream's volume: level=L sets channel index=I (or every channel with all=yes) to L, then
// the levels are read back.
Outcome Volume(Client& c, const Arguments& a) {
    IAudioStreamVolume* volume = nullptr;
    HRESULT result =
        c.audio->GetService(__uuidof(IAudioStreamVolume), reinterpret_cast<void**>(&volume));
    if (FAILED(result)) return {result, "no volume"};
    UINT32 channels = 0;
    volume->GetChannelCount(&channels);
    const float level = std::strtof(a.Text("level", "1").c_str(), nullptr);
    const auto count = static_cast<UINT32>(a.Number("count", channels));
    if (a.Text("all", "") == "yes") {
        const std::vector<float> levels(count, level);
        result = volume->SetAllVolumes(count, levels.data());
    } else if (a.Text("index", "") != "") {
        result = volume->SetChannelVolume(static_cast<UINT32>(a.Number("index", 0)), level);
    }
    std::string out = std::to_string(channels) + " channels:";
    std::vector<float> levels(channels);
    volume->GetAllVolumes(channels, levels.data());
    for (float each : levels) out += " " + std::to_string(each).substr(0, 4);
    volume->Release();
    return {result, out};
}

// A shared stream of the row's format plays samples=A,B,... (stereo frames; integer codes, or
// float values), its right channel at volume=V; out: the device's 24-bit codes captured.
Outcome Capture(Client& c, const Arguments& a) {
    // Initializes a shared stream with duration and period 0 in the row's format. It then turns
    // down channel index 1 (the right channel) and writes one buffer of the samples.
    const FormatArgument argument(a);
    const WAVEFORMATEX* format = argument.Get(c);
    HRESULT result = c.audio->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, format, nullptr);
    IAudioStreamVolume* volume = nullptr;
    if (SUCCEEDED(result)) {
        result =
            c.audio->GetService(__uuidof(IAudioStreamVolume), reinterpret_cast<void**>(&volume));
    }
    if (FAILED(result)) return {result, "-"};
    volume->SetChannelVolume(1, std::strtof(a.Text("volume", "1").c_str(), nullptr));
    volume->Release();
    std::vector<std::uint8_t> bytes;
    std::istringstream samples(a.Text("samples", ""));
    // Each sample is written little-endian in bits / 8 bytes. For example, 16-bit 0x1234 becomes
    // the bytes 34 12, and a float sample is stored as its bit pattern.
    for (std::string sample; std::getline(samples, sample, ',');) {
        std::uint32_t raw = 0;
        if (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
            const float value = std::strtof(sample.c_str(), nullptr);
            std::memcpy(&raw, &value, sizeof raw);
        } else {
            raw = static_cast<std::uint32_t>(std::strtol(sample.c_str(), nullptr, 0));
        }
        for (int byte = 0; byte < format->wBitsPerSample / 8; ++byte) {
            bytes.push_back(static_cast<std::uint8_t>(raw >> (8 * byte)));
        }
    }
    // frames counts whole frames only: 12 bytes at a 4-byte block align is 3 frames.
    const auto frames = static_cast<UINT32>(bytes.size() / format->nBlockAlign);
    BYTE* data = nullptr;
    result = c.audio->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&c.render));
    if (SUCCEEDED(result)) result = c.render->GetBuffer(frames, &data);
    if (FAILED(result)) return {result, "-"};
    std::memcpy(data, bytes.data(), bytes.size());
    result = c.render->ReleaseBuffer(frames, 0);
    const std::vector<std::uint8_t> captured = EndpointInUse()->CapturedBytes();
    std::string out;
    // Reads the captured bytes as little-endian 24-bit codes and sign-extends them. For example,
    // FF FF FF is 0xFFFFFF, which is at least 0x800000, so it becomes 16777215 - 16777216 = -1.
    // Trailing bytes short of a code are skipped.
    for (std::size_t at = 0; at + 3 <= captured.size(); at += 3) {
        const auto raw = static_cast<std::uint32_t>(captured[at] | captured[at + 1] << 8 |
                                                    captured[at + 2] << 16);
        const long code = static_cast<long>(raw) - (raw >= 0x800000u ? 0x1000000 : 0);
        out += (out.empty() ? "" : " ") + std::to_string(code);
    }
    return {result, out};
}

// A second enumerator of the process: whether it is the first, and the count that an AddRef
// on it then reports.
Outcome SecondEnumerator(Client& c, const Arguments&) {
    // The two Releases undo the AddRef and the reference CoCreateInstance returned. After that the
    // pointer is only compared with the client's enumerator, never called.
    IMMDeviceEnumerator* second = nullptr;
    const HRESULT result =
        CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                         reinterpret_cast<void**>(&second));
    if (second == nullptr) return {result, "null"};
    const ULONG references = second->AddRef();
    second->Release();
    second->Release();
    return {result, std::string(second == c.enumerator() ? "same" : "another") +
                        " references=" + std::to_string(references)};
}

// flow and states pass through raw. Item(count) asks for one past the end, to see what error comes
// back and whether the call nulled beyond. The first device is named through Which, which also
// releases it.
Outcome Endpoints(Client& c, const Arguments& a) {
    const auto flow = AsEnumeration<EDataFlow>(a.Number("flow", eRender));
    const auto states = static_cast<DWORD>(a.Number("states", DEVICE_STATE_ACTIVE));
    if (a.NullOut()) return {c.enumerator()->EnumAudioEndpoints(flow, states, nullptr)};
    IMMDeviceCollection* devices = Stale<IMMDeviceCollection*>(c);
    const HRESULT result = c.enumerator()->EnumAudioEndpoints(flow, states, &devices);
    if (devices == nullptr) return {result, "null"};
    UINT count = 0;
    devices->GetCount(&count);
    IMMDevice* beyond = Stale<IMMDevice*>(c);
    const HRESULT beyondResult = devices->Item(count, &beyond);
    std::string out = "count=" + std::to_string(count) + " beyond=" + HresultText(beyondResult) +
                      "," + Set(beyond);
    IMMDevice* first = nullptr;
    if (count > 0 && SUCCEEDED(devices->Item(0, &first))) out += " first=" + Which(c, first);
    devices->Release();
    return {result, out};
}

// A capture client's GetBuffer with out=data, frames, flags or positions null as the row says;
// out: whether the data pointer is set, and the other out-values (a value the call left alone
// shows as "stale").
Outcome CapturePacket(Client& c, const Arguments& a) {
    // 7777 marks an out-value the call left alone. out=positions nulls the position and the
    // counter together, and the counter is never shown. substr(1) drops the leading space.
    constexpr UINT32 kStale = 7777;
    const std::string nulled = a.Text("out", "");
    BYTE* data = Stale<BYTE*>(c);
    UINT32 frames = kStale;
    DWORD flags = kStale;
    UINT64 position = kStale;
    UINT64 counter = kStale;
    const bool positions = nulled != "positions";
    const HRESULT result = c.capture->GetBuffer(
        nulled == "data" ? nullptr : &data, nulled == "frames" ? nullptr : &frames,
        nulled == "flags" ? nullptr : &flags, positions ? &position : nullptr,
        positions ? &counter : nullptr);
    const auto shown = [&](const char* name, UINT64 value) {
        return std::string(" ") + name + "=" +
               (value == kStale ? std::string("stale") : std::to_string(value));
    };
    std::string out = nulled == "data" ? "" : " data=" + Set(data);
    if (nulled != "frames") out += shown("frames", frames);
    if (nulled != "flags") out += shown("flags", flags);
    if (positions) out += shown("position", position);
    return {result, out.substr(1)};
}

using Call = std::function<Outcome(Client&, const Arguments&)>;

// Each call the table names, made with the row's arguments.
const std::map<std::string, Call>& Calls() {
    // Built once on first use. The keys are the table's call names; the three volume calls share
    // one function, which reads its arguments to decide what to set.
    static const std::map<std::string, Call> calls = {
        {"GetMixFormat", Mix},
        {"IsFormatSupported",
         [](Client& c, const Arguments& a) {
             // closest=null passes no closest pointer. With format=null only the result is
             // reported. A closest left null or untouched shows as "closest=null" or
             // "closest=set". A real suggestion reads as channels x bits @ rate, for example
             // "2x24@48000", and is then freed.
             const FormatArgument format(a);
             if (a.Text("closest", "") == "null") {
                 return Outcome{c.audio->IsFormatSupported(ShareMode(a), format.Get(c), nullptr)};
             }
             WAVEFORMATEX* closest = Stale<WAVEFORMATEX*>(c);
             const HRESULT result =
                 c.audio->IsFormatSupported(ShareMode(a), format.Get(c), &closest);
             if (format.name == "null") return Outcome{result};
             if (closest == nullptr || closest == Stale<WAVEFORMATEX*>(c)) {
                 return Outcome{result, "closest=" + Set(closest)};
             }
             const std::string out = "closest=" + std::to_string(closest->nChannels) + "x" +
                                     std::to_string(closest->wBitsPerSample) + "@" +
                                     std::to_string(closest->nSamplesPerSec);
             CoTaskMemFree(closest);
             return Outcome{result, out};
         }},
        {"Initialize",
         [](Client& c, const Arguments& a) {
             // The defaults match Client::Initialize: event callback with 3 ms for both duration
             // and period. Numbers pass through unsigned long before the cast.
             return Outcome{c.audio->Initialize(
                 ShareMode(a),
                 static_cast<DWORD>(a.Number("flags", AUDCLNT_STREAMFLAGS_EVENTCALLBACK)),
                 static_cast<REFERENCE_TIME>(a.Number("duration", 30000)),
                 static_cast<REFERENCE_TIME>(a.Number("period", 30000)), FormatArgument(a).Get(c),
                 nullptr)};
         }},
        {"GetBufferSize",
         [](Client& c, const Arguments& a) {
             // The frame count is shown only when the call succeeds.
             UINT32 frames = 0;
             const HRESULT result = c.audio->GetBufferSize(a.NullOut() ? nullptr : &frames);
             return Outcome{result, SUCCEEDED(result) ? "frames=" + std::to_string(frames) : "-"};
         }},
        {"GetStreamLatency",
         [](Client& c, const Arguments& a) {
             REFERENCE_TIME latency = 0;
             return Outcome{c.audio->GetStreamLatency(a.NullOut() ? nullptr : &latency)};
         }},
        {"GetCurrentPadding",
         [](Client& c, const Arguments& a) {
             UINT32 padding = 0;
             const HRESULT result = c.audio->GetCurrentPadding(a.NullOut() ? nullptr : &padding);
             return Outcome{result, SUCCEEDED(result) ? "padding=" + std::to_string(padding) : "-"};
         }},
        {"GetDevicePeriod",
         [](Client& c, const Arguments& a) {
             // The default-period pointer is always null; only the minimum can be nulled by the
             // row.
             REFERENCE_TIME minimum = 0;
             return Outcome{c.audio->GetDevicePeriod(nullptr, a.NullOut() ? nullptr : &minimum)};
         }},
        {"GetService",
         [](Client& c, const Arguments& a) {
             // iid=other asks for the enumerator's IID, an interface the audio client is not
             // expected to serve. A service that is handed out is released at once.
             if (a.NullOut()) return Outcome{c.audio->GetService(IID_IAudioRenderClient, nullptr)};
             void* service = Stale<void*>(c);
             const std::string iid = a.Text("iid", "");
             const HRESULT result =
                 c.audio->GetService(iid == "other"     ? IID_IMMDeviceEnumerator
                                     : iid == "clock"   ? __uuidof(IAudioClock)
                                     : iid == "volume"  ? __uuidof(IAudioStreamVolume)
                                     : iid == "capture" ? IID_IAudioCaptureClient
                                                        : IID_IAudioRenderClient,
                                     &service);
             if (SUCCEEDED(result)) static_cast<IUnknown*>(service)->Release();
             return Outcome{result, "service=" + Set(service)};
         }},
        {"SetEventHandle",
         [](Client& c, const Arguments& a) {
             // event=null passes a null handle instead of the client's event.
             return Outcome{
                 c.audio->SetEventHandle(a.Text("event", "") == "null" ? nullptr : c.event())};
         }},
        {"Start", [](Client& c, const Arguments&) { return Outcome{c.audio->Start()}; }},
        {"Stop", [](Client& c, const Arguments&) { return Outcome{c.audio->Stop()}; }},
        {"Reset", [](Client& c, const Arguments&) { return Outcome{c.audio->Reset()}; }},
        {"GetBuffer",
         [](Client& c, const Arguments& a) {
             // Capture rows take every out-value case through CapturePacket. Render rows lend 144
             // frames unless frames= says otherwise.
             if (c.flow == eCapture) return CapturePacket(c, a);
             const auto frames = static_cast<UINT32>(a.Number("frames", 144));
             if (a.NullOut()) return Outcome{c.render->GetBuffer(frames, nullptr)};
             BYTE* data = Stale<BYTE*>(c);
             const HRESULT result = c.render->GetBuffer(frames, &data);
             return Outcome{result, "data=" + Set(data)};
         }},
        {"ReleaseBuffer",
         [](Client& c, const Arguments& a) {
             // A capture release takes only a frame count; a render release also takes the row's
             // flags.
             if (c.flow == eCapture) {
                 return Outcome{
                     c.capture->ReleaseBuffer(static_cast<UINT32>(a.Number("frames", 144)))};
             }
             return Outcome{c.render->ReleaseBuffer(static_cast<UINT32>(a.Number("frames", 144)),
                                                    static_cast<DWORD>(a.Number("flags", 0)))};
         }},
        {"GetDefaultAudioEndpoint",
         [](Client& c, const Arguments& a) {
             // Both values may be out of their enumeration's range, by way of AsEnumeration.
             const auto flow = AsEnumeration<EDataFlow>(a.Number("flow", eRender));
             const auto role = AsEnumeration<ERole>(a.Number("role", eConsole));
             if (a.NullOut())
                 return Outcome{c.enumerator()->GetDefaultAudioEndpoint(flow, role, nullptr)};
             IMMDevice* device = Stale<IMMDevice*>(c);
             const HRESULT result = c.enumerator()->GetDefaultAudioEndpoint(flow, role, &device);
             return Outcome{result, "device=" + Which(c, device)};
         }},
        {"EnumAudioEndpoints", Endpoints},
        {"GetNextPacketSize",
         [](Client& c, const Arguments& a) {
             UINT32 frames = 0;
             const HRESULT result = c.capture->GetNextPacketSize(a.NullOut() ? nullptr : &frames);
             return Outcome{result, SUCCEEDED(result) ? "frames=" + std::to_string(frames) : "-"};
         }},
        {"GetDevice",
         [](Client& c, const Arguments& a) {
             // id picks the default device's id, a null id, or an id no device has. The default id
             // is freed only after the call has used it, and out is "-" when the device pointer
             // was nulled.
             LPWSTR defaultId = nullptr;
             c.device()->GetId(&defaultId);
             const std::string which = a.Text("id", "default");
             const wchar_t* id = which == "null"      ? nullptr
                                 : which == "default" ? defaultId
                                                      : L"{0.0.0.00000000}.{unknown}";
             IMMDevice* device = Stale<IMMDevice*>(c);
             const HRESULT result = c.enumerator()->GetDevice(id, a.NullOut() ? nullptr : &device);
             CoTaskMemFree(defaultId);
             return Outcome{result, a.NullOut() ? "-" : Which(c, device)};
         }},
        {"GetId",
         [](Client& c, const Arguments& a) {
             // The id is freed only on success; on failure it may still hold the marker.
             if (a.NullOut()) return Outcome{c.device()->GetId(nullptr)};
             LPWSTR id = Stale<LPWSTR>(c);
             const HRESULT result = c.device()->GetId(&id);
             const std::string out = "id=" + Set(id);
             if (SUCCEEDED(result)) CoTaskMemFree(id);
             return Outcome{result, out};
         }},
        {"GetState",
         [](Client& c, const Arguments&) {
             DWORD state = 0;
             const HRESULT result = c.device()->GetState(&state);
             return Outcome{result, SUCCEEDED(result) ? "state=" + std::to_string(state) : "-"};
         }},
        {"Activate",
         [](Client& c, const Arguments&) {
             // An object handed out is released at once, so only whether it was set is reported.
             void* object = Stale<void*>(c);
             const HRESULT result =
                 c.device()->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &object);
             if (SUCCEEDED(result)) static_cast<IUnknown*>(object)->Release();
             return Outcome{result, "object=" + Set(object)};
         }},
        {"OpenPropertyStore", Properties},
        {"Capture", Capture},
        {"GetFrequency", [](Client& c, const Arguments&) { return Clock(c, false); }},
        {"GetPosition", [](Client& c, const Arguments&) { return Clock(c, true); }},
        {"SetChannelVolume", Volume},
        {"SetAllVolumes", Volume},
        {"GetChannelCount", Volume},
        {"CoCreateInstance", SecondEnumerator},
        {"RegisterEndpointNotificationCallback",
         [](Client& c, const Arguments& a) {
             // The listener starts at 1 reference, so held counts the references the enumerator
             // took and after counts those it kept once unregistered. For example, one AddRef that
             // is undone on unregister reads "held=1 after=0".
             if (a.Text("client", "") == "null") {
                 return Outcome{c.enumerator()->RegisterEndpointNotificationCallback(nullptr)};
             }
             RecordingListener listener;
             const HRESULT result = c.enumerator()->RegisterEndpointNotificationCallback(&listener);
             const ULONG held = listener.references;
             c.enumerator()->UnregisterEndpointNotificationCallback(&listener);
             return Outcome{result, "held=" + std::to_string(held - 1) +
                                        " after=" + std::to_string(listener.references - 1)};
         }},
        {"UnregisterEndpointNotificationCallback",
         [](Client& c, const Arguments&) {
             // Unregistering a null client checks only the result.
             return Outcome{c.enumerator()->UnregisterEndpointNotificationCallback(nullptr)};
         }},
    };
    return calls;
}

// One table line split into its fields: call, state, arguments, expected result and expected out.
struct Row {
    std::string call, state, arguments, result, out;
};

// A state whose name starts with "capture" needs a capture device and a capture client.
bool OfCapture(const Row& row) { return row.state.rfind("capture", 0) == 0; }

// The qualified name of a call of the table, for a fault to name.
std::string Qualified(const Row& row) {
    // Names the method a fault must hit. For example, GetBuffer in "running" is
    // IAudioRenderClient::GetBuffer, and in a capture state it is IAudioCaptureClient::GetBuffer.
    // A call not in the map, such as Start, falls to IAudioClient::Start.
    const std::string& call = row.call;
    if (OfCapture(row) &&
        (call == "GetBuffer" || call == "ReleaseBuffer" || call == "GetNextPacketSize")) {
        return "IAudioCaptureClient::" + call;
    }
    static const std::map<std::string, std::string> interfaces = {
        {"Activate", "IMMDevice"},
        {"GetId", "IMMDevice"},
        {"OpenPropertyStore", "IMMDevice"},
        {"GetState", "IMMDevice"},
        {"GetDefaultAudioEndpoint", "IMMDeviceEnumerator"},
        {"EnumAudioEndpoints", "IMMDeviceEnumerator"},
        {"GetDevice", "IMMDeviceEnumerator"},
        {"GetBuffer", "IAudioRenderClient"},
        {"ReleaseBuffer", "IAudioRenderClient"},
    };
    const auto found = interfaces.find(call);
    return (found == interfaces.end() ? "IAudioClient" : found->second) + "::" + call;
}

// The device a row's state needs: removed as its first event is set; aligning buffers to 192
// bytes (144 frames of 24-bit stereo are refused, 160 taken); locking as Vista does; with a
// capture device (capture-...) that hears silence, paced on demand, removed as Start has it
// fill its first buffer (capture-removed). A row's fault=N makes the N-th call of its method
// fail with E_OUTOFMEMORY.
EndpointConfig DeviceFor(const Row& row) {
    // capture-removed also starts with "capture", so the capture config it changes was made on the
    // line before. fault=N adds one fault with E_OUTOFMEMORY for the row's qualified call.
    EndpointConfig config;
    if (OfCapture(row)) config.capture = virtual_endpoint::CaptureConfig{};
    if (row.state == "capture-removed") config.capture->removalAtFrame = 0;
    if (row.state == "removed") config.removalAfterEvents = 1;
    if (row.state.rfind("unaligned", 0) == 0) config.alignmentBytes = 192;
    if (row.state.rfind("vista", 0) == 0) config.lockOnInitializeAfterFailure = true;
    const unsigned long fault = Arguments(row.arguments).Number("fault", 0);
    if (fault != 0) {
        config.faults = {{Qualified(row), static_cast<unsigned>(fault), E_OUTOFMEMORY}};
    }
    return config;
}

// A shared stream, event-driven, in the mix format: initialised; prepared (event set, render
// client obtained); queued (half its 960 frames written); running.
HRESULT ReachShared(Client& c, const std::string& state) {
    // Each state goes one step beyond the one before: half the buffer, 480 frames, is queued as
    // silence. A state name past "shared-queued" other than "shared-running" gives E_INVALIDARG,
    // which makes the test's S_OK check fail.
    const WAVEFORMATEXTENSIBLE mix = FloatFormat(2);
    HRESULT result = c.audio->Initialize(
        AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &mix.Format, nullptr);
    if (state == "shared" || FAILED(result)) return result;
    result = c.audio->SetEventHandle(c.event());
    if (SUCCEEDED(result)) {
        result = c.audio->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&c.render));
    }
    if (state == "shared-prepared" || FAILED(result)) return result;
    BYTE* data = nullptr;
    result = c.render->GetBuffer(480, &data);
    if (SUCCEEDED(result)) result = c.render->ReleaseBuffer(480, AUDCLNT_BUFFERFLAGS_SILENT);
    if (state == "shared-queued" || FAILED(result)) return result;
    return state == "shared-running" ? c.audio->Start() : E_INVALIDARG;
}

// A capture client: activated, held (by another client), initialised (exclusive, event-driven,
// 3 ms of 24 valid bits in 32), prepared (event set, capture client obtained), running (on
// demand both buffers are full), lent (the first packet), released (the first packet read
// whole), kept (the first packet read and kept), stopped (after running), removed (as running);
// shared, shared-running: a shared event-driven stream of the mix format.
HRESULT ReachCapture(Client& c, const std::string& state) {
    // The activated and held states need nothing more here; the test builds the holding client
    // itself.
    if (state == "capture-activated" || state == "capture-held") return S_OK;
    if (state.rfind("capture-shared", 0) == 0) {
        const WAVEFORMATEXTENSIBLE mix = FloatFormat(2);
        HRESULT result =
            c.audio->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0,
                                &mix.Format, nullptr);
        if (state == "capture-shared" || FAILED(result)) return result;
        result = c.audio->SetEventHandle(c.event());
        if (SUCCEEDED(result)) result = c.GetService();
        return SUCCEEDED(result) ? c.audio->Start() : result;
    }
    if (state == "capture-initialized") return c.Initialize();
    HRESULT result = c.Prepare();
    if (state == "capture-prepared" || FAILED(result)) return result;
    result = c.audio->Start();
    // capture-removed is left running; the device removes itself as configured in DeviceFor.
    if (state == "capture-running" || state == "capture-removed" || FAILED(result)) return result;
    if (state == "capture-stopped") return c.audio->Stop();
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    result = c.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
    if (state == "capture-lent" || FAILED(result)) return result;
    // Releasing 0 frames keeps the packet, so the next GetBuffer sees it again.
    if (state == "capture-kept") return c.capture->ReleaseBuffer(0);
    return state == "capture-released" ? c.capture->ReleaseBuffer(frames) : E_INVALIDARG;
}

// Opens the client as far as the row's state; every step must succeed (a refusal the state
// names must come as named).
HRESULT Reach(Client& c, const std::string& state) {
    // The prefix tests run before exact names: capture-shared-... belongs to ReachCapture, and
    // held and held-shared need no steps.
    if (state.rfind("capture", 0) == 0) return ReachCapture(c, state);
    if (state.rfind("shared", 0) == 0) return ReachShared(c, state);
    if (state == "activated" || state.rfind("held", 0) == 0) return S_OK;
    // An exclusive event-driven Initialize of 16-bit stereo (or of no format) for that long,
    // which must be refused as expected.
    const auto refused = [&c](REFERENCE_TIME duration, bool noFormat, HRESULT expected) {
        const WAVEFORMATEXTENSIBLE sixteen = Format(WAVE_FORMAT_EXTENSIBLE, 2, 16);
        return c.audio->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                   duration, duration, noFormat ? nullptr : &sixteen.Format,
                                   nullptr) == expected
                   ? S_OK
                   : E_UNEXPECTED;
    };
    // At 6 bytes a frame, 144 frames is 864 bytes, which is 4.5 times 192, so the usual Initialize
    // must be refused for alignment. A longer state then also checks that a 16-bit Initialize of
    // 33333 is refused for its format.
    if (state.rfind("unaligned", 0) == 0) {
        if (c.Initialize() != AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) return E_UNEXPECTED;
        if (state == "unaligned") return S_OK;
        return refused(33333, false, AUDCLNT_E_UNSUPPORTED_FORMAT);
    }
    if (state == "vista-refused") return refused(30000, false, AUDCLNT_E_UNSUPPORTED_FORMAT);
    if (state == "vista-misused") return refused(30000, true, E_POINTER);
    if (state == "initialized") return c.Initialize();
    // No flags, so this stream is timer-driven rather than event-driven.
    if (state == "timer-initialized") {
        return c.audio->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 30000, 30000, c.format(),
                                   nullptr);
    }
    // The render states build on each other: prepared, then 144 frames lent, then queued, then
    // started for running and removed.
    HRESULT result = c.Prepare();
    if (state == "prepared" || FAILED(result)) return result;
    result = c.Lend();
    if (state == "lent" || FAILED(result)) return result;
    result = c.render->ReleaseBuffer(144, 0);
    if (state == "queued" || FAILED(result)) return result;
    return state == "running" || state == "removed" ? c.audio->Start() : E_INVALIDARG;
}

// Used by gtest to print the row in failure messages.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.call << " (" << row.state << ", " << row.arguments << ")";
}

// Each line is cut at tabs into four fields, and out takes the rest of the line. Fields missing
// from a short line stay empty.
std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < kEndpointConformanceTable.count; ++i) {
        std::istringstream line(kEndpointConformanceTable.lines[i]);
        Row row;
        std::getline(line, row.call, '\t');
        std::getline(line, row.state, '\t');
        std::getline(line, row.arguments, '\t');
        std::getline(line, row.result, '\t');
        std::getline(line, row.out);
        rows.push_back(row);
    }
    return rows;
}

class EndpointConformance : public testing::TestWithParam<Row> {};

// The clients live in an inner block so that they are all destroyed before the endpoint's
// outstanding references are counted. The holding client is made first, so it already holds the
// device when the row's client reaches its state.
TEST_P(EndpointConformance, AnswersAsWindowsDoes) {
    const Row& row = GetParam();
    const auto call = Calls().find(row.call);
    ASSERT_NE(call, Calls().end()) << "no call " << row.call;
    InstalledEndpoint endpoint(DeviceFor(row));
    ASSERT_TRUE(endpoint.installed());
    {
        // Another client of the same device holds it exclusively, or shares it.
        std::optional<Client> owner;
        if (row.state == "held" || row.state == "capture-held") {
            owner.emplace(OfCapture(row) ? eCapture : eRender);
            ASSERT_HR_EQ(owner->Initialize(), S_OK);
        }
        if (row.state == "held-shared") {
            owner.emplace();
            ASSERT_HR_EQ(ReachShared(*owner, "shared"), S_OK);
        }
        Client client(OfCapture(row) ? eCapture : eRender);
        ASSERT_HR_EQ(Reach(client, row.state), S_OK);
        const Outcome outcome = call->second(client, Arguments(row.arguments));
        EXPECT_EQ(HresultText(outcome.result), row.result);
        EXPECT_EQ(outcome.out, row.out);
    }
    EXPECT_EQ(endpoint->OutstandingReferences(), 0);
}

// Test names join the 1-based row number and the call, for example "3_Initialize"; the number
// keeps rows that share a call distinct.
INSTANTIATE_TEST_SUITE_P(Table, EndpointConformance, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& param) {
                             return std::to_string(param.index + 1) + "_" + param.param.call;
                         });

}  // namespace
