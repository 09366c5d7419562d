#pragma once

// The few things the command needs of its console, on Windows and elsewhere.

// Whether standard error is a terminal (a console on Windows), where a progress line helps.
bool StandardErrorIsTerminal();

// Whether the program has a console of its own, which closes when it exits: on Windows, one
// started from Explorer (double-clicked, or with a file dropped onto it). Never elsewhere.
bool OwnsItsConsole();
