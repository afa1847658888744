// The text form of a binary SID (ConvertSidToStringSidW), the reverse of
// ConvertStringSidToSid (platform/identity/identity.h).
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>
#include <string>

// "S-1-<authority>-<sub-authority>...": the authority in decimal when it is
// below 2^32, else as 0x and 12 hex digits, as Windows writes it. Fails with
// ERROR_INVALID_SID when the bytes are no SID of that layout or size.
bool ConvertSidToStringSidW(const BYTE* sid, size_t size, std::wstring& text);
