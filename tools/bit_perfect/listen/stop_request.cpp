#include "stop_request.h"

#include <atomic>

namespace {

// Lock-free, so that a signal handler may store to it.
std::atomic<bool> requested{false};

}  // namespace

#ifdef _WIN32
#include <windows.h>

namespace {

// Runs on a thread of its own: TRUE tells the system the event is handled, so that the process
// is not ended before the listening loop has released the device and written the saved file.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    requested.store(true);
    return TRUE;
}

}  // namespace

void InstallStopHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }
#else
#include <csignal>

namespace {

extern "C" void OnStopSignal(int) { requested.store(true); }

}  // namespace

void InstallStopHandler() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking wait in the capture returns at once with EINTR.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#endif

bool StopRequested() { return requested.load(); }
