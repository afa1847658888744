// The body of a machine-information reply: lines of "key:value" (a line
// ends at "\n", a "\r" before it is dropped, and the key ends at the first
// ":"). "encryption" gives the machine's encryption type (0, 1, or 2 for
// "NOT SET") and "quota" the quota in units of 1024 bytes (-1: none);
// other keys are passed over.
//
// Thread-safety: keeps no state.
#pragma once

#include <wx/string.h>

#include <cstdint>

// 0 when both keys were read, else UnknownServerError (logged). Each
// output is written as soon as its key is read.
std::int32_t ParseMachineInfoBody(const wxString& body, std::int64_t& quota, std::int32_t& encryptionType);
