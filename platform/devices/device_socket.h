// What both ends of a device connection share (internal to
// platform/devices/): where the socket lives and the frames on it.
//
// Request: control code, input size, output size (three little-endian
// 32-bit words), then the input bytes. Reply: success (0 or 1), error code,
// output size (three words), then the output bytes. Both sizes are capped,
// so neither end allocates what the other asks for unchecked.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/un.h>

constexpr DWORD kMaxDeviceInput = 64 * 1024;
constexpr DWORD kMaxDeviceOutput = 1024 * 1024;
constexpr std::size_t kDeviceFrameHeaderSize = 12;

// The socket of "\\.\<name>" (POSIX path) and its folder; false with the
// last error for a malformed name or one too long for a socket address.
bool DeviceSocketPath(const wchar_t* name, std::string& socketPath, std::string& folder);

// Whole transfers on a blocking socket whose time limits are set; false
// with the last error (ERROR_BROKEN_PIPE when the peer closed first,
// ERROR_SEM_TIMEOUT when the time limit ran out). sent, when given, holds
// the bytes that went out either way.
bool SendAll(int socket, const void* bytes, std::size_t count, std::size_t* sent = nullptr);
bool ReceiveAll(int socket, void* bytes, std::size_t count);
// Receives into first, then second, until at least least bytes came in
// all (received tells how many; never more than both hold).
bool ReceiveParts(int socket, void* first, std::size_t firstSize, void* second, std::size_t secondSize,
                  std::size_t least, std::size_t& received);

// The address of a socket file.
sockaddr_un SocketAddress(const std::string& socketPath);

// Sets both time limits of a socket.
bool SetSocketTimeouts(int socket, int seconds);

void PutWord(std::uint8_t* at, DWORD value);
DWORD GetWord(const std::uint8_t* at);
