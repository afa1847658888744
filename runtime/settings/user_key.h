// The user's own encryption key and the built-in data keys.
//
// The user key enciphers the user's file data (encryption type 1). It is
// stored as the protected value "userkey" of "userinfo", protected for the
// account that stores it, at most 56 bytes. The servers hand it out wrapped:
//     0   8   IV of the encipherment
//     8  20   SHA-1 of the plaintext key
//    28   n   the key, Blowfish-CBC (blowfish_cbc.h) with one of the wrapping
//             keys SS1 to SS10 of builtin_secrets.h and that IV, n > 0
// and the server-configuration merge stores it as
// SetUserKey(FoldUserKey(plaintext of DecryptWithResourceKeys)). Files on the
// servers are enciphered with keys made that way, so the fold is part of
// their format. Without a user key, file data is enciphered with the default
// data key (SetDefaultBlowfishKey).
//
// A stored key that reads back as zero bytes (it could not be unprotected)
// counts as missing: ReadUserKey is false, so no data is ever enciphered with
// an empty key and the caller reports that no key is available.
//
// Thread-safety: every call is safe from any thread; each user-key call works
// through a "userinfo" settings section of its own.
#pragma once

#include "runtime/text/byte_buffer.h"

#include <openssl/blowfish.h>
#include <wx/string.h>

constexpr size_t userKeyLength = 56;

// The wrapping key SSn (1 to 10); empty when the secrets file leaves it out
// or cannot be read.
ByteBuffer LoadKeyResource(int n);

// Unwraps wrapped with wrappingKey. False when wrappingKey is not 56 bytes,
// wrapped has at most 28, or the digest of the result does not match.
bool DecryptWithResourceKey(const ByteBuffer& wrapped, const ByteBuffer& wrappingKey, ByteBuffer& plaintext);

// Tries SS1 to SS10 in order; the first that verifies gives the plaintext.
bool DecryptWithResourceKeys(const ByteBuffer& wrapped, ByteBuffer& plaintext);

// Keys of at most 113 bytes (56 16-bit words) are cut to their first 56
// bytes. Longer keys fold to 56 bytes: for i in 0..27 the sum, wrapping at 16
// bits, of the little-endian words at i, i + 56, i + 112, ...; words 28 to
// 55 of every run of 56 and a last odd byte take no part.
ByteBuffer FoldUserKey(const ByteBuffer& key);

// Stores the first 56 bytes of key as "userkey"; false when that fails.
bool SetUserKey(const ByteBuffer& key);

// Reads the protected value valueName ("userkey" when empty) of "userinfo".
// False when it is absent or reads back empty. Otherwise its first 56 bytes
// go to keyBytes and into schedule, each when given.
bool ReadUserKey(const wxString& valueName, BF_KEY* schedule, ByteBuffer* keyBytes);
bool GetUserKey(BF_KEY* schedule, ByteBuffer* keyBytes);

// 40 lower-case hex digits of the SHA-1 of the user key; empty without one.
wxString GetUserKeyFingerprint();

// Deletes valueName ("userkey" when empty) from "userinfo".
void DeleteUserKey(const wxString& valueName);

// Sets schedule up with the 56-byte default data key; false (logged) when
// the secrets cannot be read.
bool SetDefaultBlowfishKey(BF_KEY* schedule);
