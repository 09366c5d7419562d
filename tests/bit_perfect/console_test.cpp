// bit-perfect-check.exe waits for Enter only when the console is its own (started from Explorer,
// or a file dropped onto it): here the test starts it in a new console of its own, in a new
// console shared with the command prompt that starts it, and with no console, its standard
// streams on pipes. No case can hang:
// the wait is met by a line written only after the prompt has been read, and a command that
// waits where it should not finds its input already at its end.

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

constexpr char kPrompt[] = "Press Enter to close this window.";

struct CommandRun {
    std::string errors;  // standard error up to the prompt, or to the end
    bool prompted = false;
    bool waitedAtPrompt = false;  // still running once the prompt was read
    DWORD status = 0;
};

std::string CommandBeside(const char* name) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

// kOwn: a new console, as Explorer gives it; kShared: a new console of a command prompt that
// starts the command in it; kNone: no console at all.
enum class Console { kOwn, kShared, kNone };

// Runs the command with `argument` in the console given.
CommandRun RunCommand(const std::string& argument, Console console) {
    const bool ownConsole = console == Console::kOwn;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE inRead, inWrite, errRead, errWrite, outWrite;
    EXPECT_TRUE(CreatePipe(&inRead, &inWrite, &inherited, 0));
    EXPECT_TRUE(CreatePipe(&errRead, &errWrite, &inherited, 0));
    outWrite = CreateFileA("NUL", GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr);
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    std::string command = "\"" + CommandBeside("bit-perfect-check.exe") + "\" " + argument;
    if (console == Console::kShared) command = "cmd.exe /s /c \"" + command + "\"";
    PROCESS_INFORMATION process{};
    const DWORD flags = console == Console::kNone ? DETACHED_PROCESS : CREATE_NEW_CONSOLE;
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &startup, &process);
    CommandRun run;
    EXPECT_TRUE(started) << command << ": error " << GetLastError();
    CloseHandle(inRead);
    CloseHandle(errWrite);
    CloseHandle(outWrite);
    if (!started) return run;
    // Elsewhere a wrong wait would meet the end of its input at once.
    if (!ownConsole) CloseHandle(inWrite);
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(errRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        run.errors.append(buffer, got);
        if (run.errors.find(kPrompt) != std::string::npos) {
            run.prompted = true;
            break;
        }
    }
    if (run.prompted) {
        run.waitedAtPrompt = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
        DWORD written = 0;
        WriteFile(inWrite, "\r\n", 2, &written, nullptr);
    }
    if (ownConsole) CloseHandle(inWrite);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(errRead);
    return run;
}

struct ConsoleCase {
    const char* argument;
    Console console;
    DWORD status;
};

void PrintTo(const ConsoleCase& test, std::ostream* out) {
    const char* const consoles[] = {"own console", "console of a command prompt", "no console"};
    *out << test.argument << " in " << consoles[static_cast<int>(test.console)];
}

class ConsoleWait : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleWait, OnlyInAConsoleOfItsOwn) {
    const ConsoleCase& test = GetParam();
    const CommandRun run = RunCommand(test.argument, test.console);
    const bool own = test.console == Console::kOwn;
    EXPECT_EQ(run.prompted, own) << run.errors;
    EXPECT_EQ(run.waitedAtPrompt, own) << run.errors;
    EXPECT_EQ(run.status, test.status) << run.errors;
}

// The exit status survives the wait: 0 for --version, 2 for a file that cannot be opened.
INSTANTIATE_TEST_SUITE_P(Starts, ConsoleWait,
                         testing::Values(ConsoleCase{"--version", Console::kOwn, 0},
                                         ConsoleCase{"--version", Console::kShared, 0},
                                         ConsoleCase{"--version", Console::kNone, 0},
                                         ConsoleCase{"no-such-recording.wav", Console::kOwn, 2},
                                         ConsoleCase{"no-such-recording.wav", Console::kShared, 2},
                                         ConsoleCase{"no-such-recording.wav", Console::kNone, 2}));

}  // namespace
