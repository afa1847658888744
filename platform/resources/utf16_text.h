// UTF-16LE, the encoding of every text inside a resource (string tables and
// version blocks), to and from the wide text of this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends text as UTF-16LE code units, without a terminator.
void AppendUtf16(std::vector<std::uint8_t>& out, std::wstring_view text);

// Decodes UTF-16LE up to the first null unit or the end of the bytes (an odd
// last byte is ignored). Unpaired surrogates become U+FFFD.
std::wstring DecodeUtf16(const std::uint8_t* bytes, std::size_t byteCount);
// The same into text, reusing its storage.
void DecodeUtf16(const std::uint8_t* bytes, std::size_t byteCount, std::wstring& text);
