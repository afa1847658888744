// The installer helper libsvcprep.so: ten functions that an installer
// (outside the system) loads by name and calls to start, stop, configure,
// re-enable and delete the backup service, to learn about the machine, to
// schedule the installation folder's deletion at the next start, and to
// close or kill the running programs. Every function takes UTF-8 texts and
// returns 1 or 0; nothing is logged or shown, and the last error stays as
// the failing call set it. The library keeps no state between calls and
// links nothing of the system but the toolkit-free platform layer.
//
// Who may: only root may change services (the service manager decides), the
// list of the next start's operations and other users' programs; other
// callers get 0.
//
// Thread-safety: the installer calls from one thread; calls share nothing.
#pragma once

#define SVCPREP_EXPORT extern "C" __attribute__((visibility("default")))

// start non-zero: start, else stop, without waiting; 1 also when the
// service already was in that state.
SVCPREP_EXPORT int ServiceStartStop(const char* serviceName, int start);
// Changes the given (non-empty) values of an existing service, or creates
// the service for automatic start. The password is accepted and dropped.
SVCPREP_EXPORT int ServiceConfig(const char* serviceName, const char* displayName, const char* binaryPath,
                                 const char* account, const char* password);
// Marks the service for deletion: it never starts again.
SVCPREP_EXPORT int ServiceDelete(const char* serviceName);
// 1 when the service is disabled, and when anything fails.
SVCPREP_EXPORT int IsServiceDisabled(const char* serviceName);
// 1 when the service was not disabled (untouched) or now starts on demand.
SVCPREP_EXPORT int DemandStartDisabledService(const char* serviceName);
SVCPREP_EXPORT int IsWindowsClient();
// Schedules the folder's entries (sub-folders as one entry each) and then
// the folder for deletion at the next start; 0 at the first failure, and
// with nothing scheduled when a path is longer than 259 bytes.
SVCPREP_EXPORT int DeleteDirOnReboot(const char* folder);
SVCPREP_EXPORT int NTFSVolumeExists();
// Asks every top-level window of each process of that program file name
// (case-insensitive) to close: with viaCommand, the close command; else
// WM_CLOSE. It waits at most 30 s for each process, all its windows
// together, and about a minute in all (window_close.h). 1 when a window was
// addressed.
SVCPREP_EXPORT int PostProcessCloseMessage(const char* programFileName, int viaCommand);
// Kills each process of that program file name (case-insensitive) and waits
// at most 2 s for each; 1 when one was killed.
SVCPREP_EXPORT int KillProcess(const char* programFileName);
