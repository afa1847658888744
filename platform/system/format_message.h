// The system message formatter on a template string: "%1" to "%99" take the
// inserts in order ("%1!s!" as well), "%%" is a percent sign, "%n" a line
// break ("\r\n"), "%t" a tab, "%r" a carriage return, "%0" ends the text and
// "%" before any other character stands for that character.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Empty optional when the template names an insert that was not given, or
// gives an insert a format other than "!s!" (the inserts are all strings).
// A "%" at the very end stays as it is.
std::optional<std::wstring> FormatMessageFromString(const std::wstring& messageTemplate,
                                                    const std::vector<std::wstring>& inserts);
