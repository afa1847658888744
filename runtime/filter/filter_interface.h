// The filter driver's interface: the name of its device, the control
// requests, the words its answers carry, the path form it speaks and the
// fixed texts of its log. The service (service/filter/) and the
// change-tracking daemon that stands for the driver on Linux (filter/)
// both speak it; the layout of the log lines is described with the
// service's parser, their fields in filter_log_line.h.
//
// It lives here rather than with the service so that the daemon links
// platform and runtime only.
//
// Thread-safety: constants and pure functions.
#pragma once

#include "platform/base/win_types.h"

#include <wx/string.h>

#include <cstdint>

// "\\.\%sfilter" with the product prefix.
wxString GetFilterDeviceName();

// The NT form of a path ("\??\" in front unless it is there already), and
// a path the driver returned without it.
wxString ToNtPath(const wxString& path);
wxString FromNtPath(const wxString& path);

// Control codes; every request answers in an output buffer of the caller's.
constexpr DWORD kFilterIoctlVersion = 0x84000;           // out: two words
constexpr DWORD kFilterIoctlSetLogFile = 0x88004;        // in: NT path; out: the previous one
constexpr DWORD kFilterIoctlSetWatchList = 0x8800C;      // in: NT path; out: the previous one
constexpr DWORD kFilterIoctlSetExclusionList = 0x88010;  // in: NT path; out: the previous one
constexpr DWORD kFilterIoctlStatus = 0x84008;            // out: status word, detail word

// The output buffer of the three path requests: a UTF-16 path with its
// terminating null.
constexpr DWORD kFilterPathReplySize = 8192;

// Paths handed to and returned by the driver carry this prefix (NT form).
inline constexpr wchar_t kNtPathPrefix[] = L"\\??\\";

// Status word 0 with this detail: nothing was logged since the log file
// was last set, so there is nothing to rotate.
constexpr DWORD kFilterDetailNothingLogged = 0x60000001;

// The version the driver answers is (second word << 32) | first word:
// major and minor in the second word, build and revision in the first.
// Drivers whose version is below this one logged paths in the wrong case.
constexpr std::int64_t kFilterCaseFixedVersion = 0x10004;

// Field 2 of a control line; field 1 is the keyword.
inline constexpr wchar_t kFilterControlTag[] = L"Zet";
inline constexpr wchar_t kFilterStartup[] = L"STARTUP";
inline constexpr wchar_t kFilterShutdown[] = L"SHUTDOWN";
inline constexpr wchar_t kFilterError[] = L"ERROR";

// Operation keywords of field 3 of an operation line.
inline constexpr wchar_t kFilterWrite[] = L"WRITE";
inline constexpr wchar_t kFilterCreate[] = L"CREATE";
inline constexpr wchar_t kFilterRename[] = L"RENAME";
inline constexpr wchar_t kFilterDelete[] = L"DELETE";
inline constexpr wchar_t kFilterTruncate[] = L"TRUNCATE";
