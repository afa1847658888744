// The GUI toolkit's assertions in the desktop programs (vantorconf,
// vantorstat, vantorexplorer): a user never sees the toolkit's assertion
// dialog. Each program installs this at its start; an assertion then goes
// to the shared log as an error and the program goes on, as it would after
// the dialog. Test programs install a handler that fails instead.
//
// Thread-safety: install on the GUI thread before any window; the handler
// runs on whichever thread asserts.
#pragma once

void InstallAssertionLogging();
