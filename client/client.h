// The client runtime: what the desktop programs (the configuration utility,
// the status application, the file-manager extension) share on their side
// of the service pipe.
//
//   pipe/      the pipe thread and client connection that reconnect by
//              themselves and deliver the service's messages as GUI events
//   state/     the program's copy of the service status, guarded for the
//              pipe thread that writes it and the GUI thread that reads it
//   settings/  the accessors of the settings the programs show and edit
//   text/      texts of result codes, sizes, rates, durations, the locale's
//              date and time formats, support details
//   desktop/   branding images and colours, elevation, the user key from a
//              pass phrase or key file, network connections, the status
//              program's path
//   selection/ comparing edited backup sets with stored ones, explicit
//              marks below a folder, the size estimate of a set
//   restore/   restore requests built from the manifest, their targets,
//              the system-state restore's staging and request
//   history/   the backup history with its totals, and clearing it
//
// It stands on the shared runtime and the local databases, and on the GUI
// library (events, images), which the service does not link. Each header
// states its own thread-safety.
#pragma once
