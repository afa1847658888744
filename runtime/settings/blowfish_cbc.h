// Blowfish in CBC mode with PKCS#5 padding, the cipher of both Blowfish
// layers of the protected values (the built-in value key and the wrapping
// keys of downloaded user keys). It is OpenSSL's EVP_bf_cbc with its default
// key length: of a longer key only the first 16 bytes take part, which the
// stored values depend on.
//
// OpenSSL 3 keeps Blowfish in its legacy provider. The first call loads it
// into the process's default library context, together with the default
// provider (loading any provider explicitly stops the default one from being
// loaded on demand); both stay loaded for the life of the process.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "runtime/text/byte_buffer.h"

#include <cstddef>

constexpr size_t blowfishKeyLength = 16;
constexpr size_t blowfishIvLength = 8;

// Loads the legacy and default providers once; false (logged) when either
// cannot be loaded. The cipher calls below call it themselves.
bool LoadLegacyCipherProviders();

// REQUIRES: key holds blowfishKeyLength bytes, iv blowfishIvLength.
// False (logged) when the cipher cannot be had.
bool EncryptBlowfishCbc(const unsigned char* key, const unsigned char* iv, const ByteBuffer& plain,
                        ByteBuffer& cipher);

// REQUIRES: as EncryptBlowfishCbc. Deciphers whole blocks: a final block
// whose padding does not verify, and a trailing partial block, contribute
// nothing, and what was deciphered before them is the result. Empty input
// gives empty output. False (logged) only when the cipher cannot be had.
bool DecryptBlowfishCbc(const unsigned char* key, const unsigned char* iv, const unsigned char* data, size_t size,
                        ByteBuffer& plain);
