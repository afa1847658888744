// The window backend of the desktop programs: the toolkit's metrics,
// colours and image decoder for the window and drawing calls of the
// modules they load (platform/gdi/window_backend.h).
#pragma once

// Installs it for the process; the program calls it once at its start.
void InstallWxWindowBackend();
