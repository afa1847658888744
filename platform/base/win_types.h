// Basic Windows types and result codes used across the stand-ins. The numeric
// values of error codes are the ones the system logs and compares.
#pragma once

#include <cstdint>

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = int;
using LONG = std::int32_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;

#ifndef TRUE
// Both macros hang on the test for TRUE alone, so a header that defined TRUE earlier must have
// defined FALSE too.
#define TRUE 1
#define FALSE 0
#endif

// 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
struct FILETIME {
    // The lower 32 bits of the count. Neither half means anything alone; compare or subtract times
    // only after FileTimeToUInt64.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Joins the halves into one number fit for arithmetic. The high half is widened before the shift,
// since shifting a 32-bit value by 32 is undefined. High 1 and low 5 give 0x100000005.
inline std::uint64_t FileTimeToUInt64(const FILETIME& time)
{
    return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The exact inverse of FileTimeToUInt64: 0x100000005 is split into low 5 and high 1, and no bits
// are lost.
inline FILETIME UInt64ToFileTime(std::uint64_t value)
{
    return FILETIME{DWORD(value & 0xFFFFFFFFu), DWORD(value >> 32)};
}

// A handle names a kernel object of this process: a file, a find search, a
// loaded module. Closing it destroys the object.
class KernelObject {
public:
    // CloseHandle deletes objects through this base type. The destructor must stay virtual, or the
    // derived object's own cleanup would not run and the delete would be undefined.
    virtual ~KernelObject() = default;
};
using HANDLE = KernelObject*;
// All bits set: a marker that points to no object and must never be dereferenced or deleted. It
// differs from null, so code that receives a handle has to test for both, as CloseHandle does. It
// is const rather than constexpr because a constant expression may not contain reinterpret_cast.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t(0));

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
// What ErrorFromErrno makes of EEXIST. ERROR_ALREADY_EXISTS (183) is a separate code, so a caller
// testing for one does not catch the other.
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_NOT_LOCKED = 158;
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

// Position and completion data of an I/O request; the file stand-ins read
// only the offset (byte-range locks), the asynchronous loop the rest.
struct OVERLAPPED {
    std::uintptr_t Internal;
    std::uintptr_t InternalHigh;
    // Low half of a 64-bit file position, with OffsetHigh as the upper half. Position 0x140000000
    // (5 GiB) is stored as Offset 0x40000000 and OffsetHigh 1.
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

// Identity lookups.
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_NONE_MAPPED = 1332;
constexpr DWORD ERROR_INVALID_SID = 1337;

// Pipes, completion ports and waits.
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_PIPE_BUSY = 231;
constexpr DWORD ERROR_PIPE_NOT_CONNECTED = 233;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD ERROR_PIPE_CONNECTED = 535;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
// Not a failure: the request was started and its outcome follows later.
constexpr DWORD ERROR_IO_PENDING = 997;

// Sockets (Winsock codes).
constexpr DWORD WSAEINTR = 10004;
// ErrorFromErrno returns none of the Winsock codes, so socket code cannot rely on it or on
// FailWithErrno to obtain them.
constexpr DWORD WSAEACCES = 10013;
constexpr DWORD WSAEINVAL = 10022;
constexpr DWORD WSAEMFILE = 10024;
constexpr DWORD WSAEWOULDBLOCK = 10035;
constexpr DWORD WSAENOTSOCK = 10038;
constexpr DWORD WSAEADDRNOTAVAIL = 10049;
constexpr DWORD WSAENETDOWN = 10050;
constexpr DWORD WSAENETUNREACH = 10051;
constexpr DWORD WSAECONNABORTED = 10053;
constexpr DWORD WSAECONNRESET = 10054;
constexpr DWORD WSAENOBUFS = 10055;
constexpr DWORD WSAENOTCONN = 10057;
constexpr DWORD WSAESHUTDOWN = 10058;
constexpr DWORD WSAETIMEDOUT = 10060;
constexpr DWORD WSAECONNREFUSED = 10061;
constexpr DWORD WSAEHOSTUNREACH = 10065;
constexpr DWORD WSAVERNOTSUPPORTED = 10092;
// From here on the codes concern name lookups rather than operations on a socket.
constexpr DWORD WSAHOST_NOT_FOUND = 11001;
constexpr DWORD WSATRY_AGAIN = 11002;
constexpr DWORD WSANO_RECOVERY = 11003;
constexpr DWORD WSANO_DATA = 11004;

// Network shares.
constexpr DWORD ERROR_BAD_NETPATH = 53;
// Concerns network shares. An unconnected pipe is ERROR_PIPE_NOT_CONNECTED (233) and an
// unconnected socket WSAENOTCONN (10057).
constexpr DWORD ERROR_NOT_CONNECTED = 2250;
constexpr DWORD ERROR_BAD_NET_NAME = 67;
