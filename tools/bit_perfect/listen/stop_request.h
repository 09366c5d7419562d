#pragma once

// A request to stop listening from the user: Ctrl-C or Ctrl-Break on Windows (a console control
// handler), SIGINT or SIGTERM elsewhere. The handler only sets a flag; the listening loop reads
// it between packets, and every capture source waits a fraction of a second at a time.

// Installs the handler. A request only sets the flag, a second one too: the process is not
// ended under the listening, which releases the device and writes the saved file's sizes.
void InstallStopHandler();

bool StopRequested();
