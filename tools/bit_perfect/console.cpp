#include "console.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool OwnsItsConsole() {
    // A console shared with the shell that started the program lists the shell too.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}
#else
#include <unistd.h>

bool StandardErrorIsTerminal() { return isatty(2) != 0; }

bool OwnsItsConsole() { return false; }
#endif
