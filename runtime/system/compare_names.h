// The order in which lists of names are shown to the user.
//
// Thread-safety: safe from any thread (LoadOptionalApis binds once).
#pragma once

#include <string>

// Negative, zero or positive: StrCmpLogicalW (digits by value) where the
// system has it, else the difference of the first characters that differ
// after folding A-Z to lower case.
int CompareNamesLogically(const std::wstring& first, const std::wstring& second);
