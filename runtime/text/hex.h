// Hex encodings: two lower-case digits per byte, high nibble first. The
// decoders also accept upper-case digits.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

// Writes 2 * count digits to output, without a terminator.
void EncodeHexDigits(size_t count, const void* bytes, wchar_t* output);

wxString EncodeHex(size_t count, const void* bytes);

// Decodes the 40 digits of a SHA-1 digest into 20 bytes. False at the first
// character that is not a hex digit (a text that ends early fails at its
// terminator).
bool DecodeHexDigest(const wchar_t* text, std::uint8_t digest[20]);

// Decodes 8 digits of 8-bit text into 4 bytes, failing as DecodeHexDigest.
bool DecodeHex4Bytes(const char* text, std::uint8_t bytes[4]);
