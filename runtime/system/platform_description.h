// The platform description that the client reports to the servers (the
// server configuration request sends each field by its key name) and logs
// at start-up, and the operating-system tests of the code that differs by
// Windows version or edition.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <wx/string.h>

// Windows NT 5.0.
bool IsWindows2000();

// A server or domain-controller edition; false when the version cannot be read.
bool IsWindowsServer();

constexpr DWORD PlatformValueCount = 8;

// The eight fields, in order: platform (0, Windows), arch (1 for AMD64, 2
// for IA64, else 0; of the machine, not of this program), major and minor
// version, build number, service pack major and minor, and the product
// description. count is in/out: false without a count; otherwise it is set
// to 8, and the result is false (nothing filled) when fewer were offered.
bool GetPlatformValues(DWORD* values, DWORD* count);

// "platform", "arch", "os1" ... "os6" for the fields 0 to 7; "os%d" with the
// index beyond.
wxString GetPlatformKeyName(DWORD index);

// Field 0: "win", "mac", "linux" for 0, 1, 2; field 1: "x86", "x64", "IA64",
// "PowerPC" for 0 to 3; anything else in decimal.
wxString FormatPlatformValue(DWORD value, DWORD index);

// The eight values in lower-case hex, separated by single blanks; empty
// when they cannot be had.
wxString FormatPlatformValues();

// The system metrics that mark an edition.
struct EditionMetrics {
    bool serverR2 = false;
    bool mediaCenter = false;
    bool starter = false;
    bool tabletPc = false;
};

// The product description of a system that cannot name its product type
// (no GetProductInfo): the suite mask with its bits 0x10 and 0x100 cleared,
// then 0x10 when the suite lacks single-user terminal services (0x100),
// 0x100 for Server R2, 0x8000 for Media Center, 0x10000 for Starter,
// 0x20000 for Tablet PC, the product type as 0x80000000 (server),
// 0x40000000 (workstation) or 0xA0000000 (domain controller), and 0x40000
// unless the system is a server or a personal (0x200) edition.
DWORD DescribeProductFromSuite(WORD suiteMask, BYTE productType, const EditionMetrics& metrics);
