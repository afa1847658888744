// Translation of C library socket errors into Winsock codes, shared by the
// socket stand-ins.
#pragma once

// The Winsock code for an errno value.
int WinsockErrorFromErrno(int errnoValue);

// Sets the last error from errno and returns SOCKET_ERROR.
int FailSocketCall();
