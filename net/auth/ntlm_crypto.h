// The hashes of NTLM: MD4 (from the TLS library's legacy provider, loaded
// into a library context of its own so that the rest of the process keeps
// the default algorithm set), HMAC-MD5, and the NTLMv2 one-way function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using NtlmBytes = std::vector<std::uint8_t>;

// Little-endian UTF-16 code units of the text, without a terminator.
NtlmBytes Utf16LittleEndian(const std::wstring& text);

// False when the algorithm is unavailable.
bool ComputeMd4(const NtlmBytes& data, std::uint8_t digest[16]);
bool ComputeHmacMd5(const std::uint8_t* key, size_t keyLength, const NtlmBytes& data, std::uint8_t digest[16]);

// NTOWFv1: MD4 of the password's UTF-16 form.
bool ComputeNtowfV1(const std::wstring& password, std::uint8_t hash[16]);
// NTOWFv2: HMAC-MD5 keyed with NTOWFv1 over the upper-case user name and
// the domain, in UTF-16.
bool ComputeNtowfV2(const std::wstring& password, const std::wstring& user, const std::wstring& domain,
                    std::uint8_t hash[16]);
