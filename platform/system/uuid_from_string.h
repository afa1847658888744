// Parsing GUID texts, as the RPC run-time's UuidFromStringW does.
#pragma once

#include "platform/system/guid.h"

constexpr LONG RPC_S_OK = 0;
constexpr LONG RPC_S_INVALID_STRING_UUID = 1705;

// Takes the 8-4-4-4-12 form without braces, hex digits in any case; any
// other text gives RPC_S_INVALID_STRING_UUID and leaves uuid alone.
LONG UuidFromStringW(const wchar_t* text, GUID* uuid);
