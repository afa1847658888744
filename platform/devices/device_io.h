// Devices: "\\.\<name>", the control devices of drivers, which a process
// opens and sends control requests to (DeviceIoControl).
//
// A driver here is a daemon of our own. Its device is an AF_UNIX stream
// socket C:\run\devices\<name> on the drive map, in a folder that only the
// daemon's user may enter (root's on a real machine), so that opening the
// device needs the rights it needs on Windows. A process keeps one
// connection per device and every open shares it (a thread acting as
// another user connects on its own); an open that finds it dropped by the
// driver connects again, and a request that could not go out at all on it
// goes once more on a new one. Each control request sends the code, the
// input bytes and the size of the output buffer, and the daemon answers
// with its success, an error code and at most that many output bytes
// (device_server.h is its side). A request that failed half way closes the
// shared connection, so that no later one reads its answer.
//
// Thread-safety: every call is safe from any thread; a handle is used by
// one thread at a time, and requests on the shared connection wait for
// each other.
#pragma once

#include "platform/base/win_types.h"

// Opens the device; disposition must be OPEN_EXISTING, access, sharing,
// security, flags and template are accepted. ERROR_FILE_NOT_FOUND when no
// driver serves the name, ERROR_ACCESS_DENIED when the caller may not reach
// it, ERROR_INVALID_NAME for a name outside "\\.\" or with a separator.
HANDLE CreateDeviceFileW(const wchar_t* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                         DWORD flagsAndAttributes, HANDLE templateFile);

// One control request on an open device; blocks until the driver answered
// (ERROR_SEM_TIMEOUT after two minutes without an answer). *returned gets
// the output bytes written. overlapped must be null. A driver that fails
// the request makes it fail with the driver's error code; one that breaks
// off gives ERROR_BROKEN_PIPE.
BOOL DeviceIoControl(HANDLE device, DWORD controlCode, const void* input, DWORD inputSize, void* output,
                     DWORD outputSize, DWORD* returned, OVERLAPPED* overlapped);

constexpr DWORD ERROR_SEM_TIMEOUT = 121;
