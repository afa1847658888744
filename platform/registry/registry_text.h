// Text in registry values: the UTF-16LE form that string values are stored
// in, and the expansion of environment references in REG_EXPAND_SZ values.
#pragma once

#include "platform/base/win_types.h"

#include <string>
#include <vector>

// UTF-16LE bytes of the text followed by a terminating null.
std::vector<BYTE> ToUtf16Le(const std::wstring& text);

// Text of UTF-16LE bytes as stored, nulls included; an odd last byte is
// ignored and an unpaired surrogate becomes U+FFFD.
std::wstring FromUtf16Le(const BYTE* data, size_t size);

// Replaces each %NAME% by the value of the process's environment variable
// NAME; a reference to a variable that is not set stays as it is.
std::wstring ExpandEnvironmentReferences(const std::wstring& text);
