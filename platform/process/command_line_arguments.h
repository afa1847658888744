// A Windows command line split into its arguments by the rules of
// CommandLineToArgvW: the program is everything up to the first blank, or
// between the quotes that open the line, taken as it stands; after it,
// blanks separate arguments outside quotes, 2n backslashes before a quote
// give n and the quote opens or closes quoting, 2n+1 give n and a literal
// quote, "" inside quotes is a literal quote, and other backslashes stay.
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Empty for a line that names no program.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);
