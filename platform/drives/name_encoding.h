// Reversible mapping between Linux file names (bytes) and Windows file names.
//
// Characters that a Windows name cannot hold (\ : * ? " < > | and controls)
// and bytes that are not UTF-8 become private-use code points U+F000 + byte,
// so that a Linux name "a:b" never reads as a stream name. A Linux name that
// already holds such a code point has its UTF-8 bytes escaped the same way,
// which keeps the mapping one-to-one.
#pragma once

#include <string>
#include <string_view>

std::wstring LinuxNameToWindows(std::string_view name);

// The inverse of LinuxNameToWindows. Fails (returns false) on characters
// that no Windows name may hold and on any name that LinuxNameToWindows does
// not make: one that decodes to ".", ".." or to text holding "/" or NUL, or
// whose escapes stand for characters that need none.
bool WindowsNameToLinux(std::wstring_view name, std::string& linuxName);

// The code point that stands for a character a Windows name cannot hold
// (one of the forbidden characters above, or a byte that is not UTF-8).
wchar_t EscapedNameCharacter(unsigned char byte);

// UTF-8 conversions of whole texts; invalid input bytes become U+FFFD.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// True when text is UTF-8 without overlong forms, encoded surrogates or code
// points above U+10FFFF.
bool IsValidUtf8(std::string_view text);
