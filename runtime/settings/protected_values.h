// The two layers of protected values (passwords, the account's user name, the
// user's key), which the settings sections put around every such value before
// it goes into the registry and take off after reading it:
// 1. the built-in Blowfish layer (EncryptWithBuiltinKey): Blowfish-CBC with
//    the value key (its first 16 bytes take part) and the value IV of
//    builtin_secrets.h, PKCS#5 padded, so n bytes become (n div 8 + 1) * 8;
// 2. the data-protection layer (ProtectWithDpapi), added while "dpapi" of the
//    "state" section is on, for the whole machine or for the calling account.
// Which layers a stored value has is read from the value itself: one that
// carries the data-protection header is unprotected first, anything else is
// taken to have the Blowfish layer alone. So turning "dpapi" off or on never
// makes values stored earlier unreadable.
//
// Thread-safety: every call is safe from any thread; nothing is kept between
// calls.
#pragma once

#include "runtime/text/byte_buffer.h"

// Empty, after a logged error, when the secrets or the cipher cannot be had;
// never empty otherwise (empty input gives one block of padding).
ByteBuffer EncryptWithBuiltinKey(const ByteBuffer& plain);

// Empty input gives empty output. A final block whose padding does not
// verify contributes nothing; the bytes deciphered before it are returned.
// Empty, after a logged error, when the secrets or the cipher cannot be had.
ByteBuffer DecryptWithBuiltinKey(const ByteBuffer& cipher);

// With "dpapi" off, protectedData is data. Otherwise data is sealed for the
// machine (machineScope) or the calling account. False, after the logged
// error "Failed to encrypt value with crypto: %d", when sealing fails, and
// for empty data (what a failed EncryptWithBuiltinKey gives): the caller
// must then store nothing. A failure never turns the layer off.
bool ProtectWithDpapi(bool machineScope, const ByteBuffer& data, ByteBuffer& protectedData);

// Takes the data-protection layer off a stored value that has it; returns a
// value without it unchanged. Empty, after the logged error "Failed to decrypt
// value with crypto: %d", when the layer cannot be taken off (the value was
// sealed for another account or machine, or was altered). machineScope is
// the section's; the value itself says for whom it was sealed.
ByteBuffer UnprotectWithDpapi(bool machineScope, const ByteBuffer& stored);
