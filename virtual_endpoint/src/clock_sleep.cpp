#include "clock_sleep.h"

#include <windows.h>

#include <cmath>

#include "platform/function_cast.h"

namespace virtual_endpoint {
namespace {

using DelayExecution = LONG(NTAPI*)(BOOLEAN alertable, const LARGE_INTEGER* interval);

DelayExecution FindDelayExecution() {
    // ntdll is in every process already: GetModuleHandle loads nothing.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return nullptr;
    return FunctionCast<DelayExecution>(GetProcAddress(ntdll, "NtDelayExecution"));
}

}  // namespace

void SleepMicroseconds(double microseconds) {
    if (!(microseconds > 0)) return;
    static const DelayExecution delayExecution = FindDelayExecution();
    if (delayExecution == nullptr) {
        Sleep(static_cast<DWORD>(std::ceil(microseconds / 1000.0)));
        return;
    }
    // A negative interval is relative, in units of 100 ns.
    LARGE_INTEGER interval;
    interval.QuadPart = -static_cast<LONGLONG>(std::llround(microseconds * 10.0));
    delayExecution(FALSE, &interval);
}

}  // namespace virtual_endpoint
