/*
 * Turns an HRESULT into text for error messages. HexCode prints the 32-bit pattern, and FailedCall
 * adds the call's name and, for codes in a short table, what they mean.
 */
#include "wasapi_failure.h"

#include <cstdio>

namespace {

struct KnownCode {
    HRESULT code;
    const char* meaning;
};

const KnownCode kKnownCodes[] = {
    {static_cast<HRESULT>(0x88890004), "the device was removed"},
    {static_cast<HRESULT>(0x8889000A), "the device is in use by another exclusive client"},
    {static_cast<HRESULT>(0x8889000E), "exclusive mode is not allowed for the device"},
    {static_cast<HRESULT>(0x88890008), "the format is not supported"},
    {static_cast<HRESULT>(0x80070490), "there is no such capture device"},
    {static_cast<HRESULT>(0x8007000E), "out of memory"},
    {static_cast<HRESULT>(0x80070005), "access denied"},
};

}  // namespace

std::string HexCode(HRESULT result) {
    char text[16];
    // The cast to unsigned long prints a negative failure code as eight hex digits, not with a
    // sign; the buffer holds "0x", eight digits and the null.
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

std::string FailedCall(const char* call, HRESULT result) {
    std::string text = std::string(call) + " failed: " + HexCode(result);
    for (const KnownCode& known : kKnownCodes) {
        // A code missing from the table gets the hex alone.
        if (known.code == result) return text + " (" + known.meaning + ")";
    }
    return text;
}
