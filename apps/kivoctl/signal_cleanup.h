#pragma once
// What the program leaves behind when Ctrl-C or SIGTERM ends it mid-command: the private registry's
// temporary folder, and a progress line on the terminal. The handler removes the one and clears the
// other with async-signal-safe calls only, then ends the program by the same signal.
#include <string>

namespace kivoctl {

// Installs the handler for SIGINT and SIGTERM (a command that ends itself on them, as watch does,
// installs its own afterwards).
void InstallSignalCleanup();
// The folder (and every file in it) to remove if a signal ends the program; one at a time.
void RemoveOnSignal(const std::string& folder);
void ForgetFolderOnSignal();
// Whether a progress line stands on standard error, to be cleared if a signal ends the program.
void SetProgressLineShown(bool shown);

}  // namespace kivoctl
