// Data protection: the stand-in for the Windows data-protection calls with
// which the settings sections wrap passwords and keys before they go into the
// registry, where any administrator could read them.
//
// A blob is sealed with AES-256-GCM under a key of its scope:
// - machine scope (CRYPTPROTECT_LOCAL_MACHINE): the key file
//   C:\var\lib\windows\protect\machine.key, mode 0644 in a folder of mode
//   0755, so that every process of the machine may unprotect, as on Windows;
//   it must belong to root (or to the owner of a test root, see
//   platform/modules/trusted_module.h);
// - account scope: C:\var\lib\windows\protect\users\<uid>\user.key, mode
//   0600 in a folder of mode 0700, both owned by that (effective) user, so
//   that only the account that protected a value can unprotect it. The
//   "users" folder is root's (mode 0755) and root makes each account's
//   folder (PrepareAccountProtectFolder, which the service runs for every
//   account it sees), so that no account can make another's first.
// A key (32 bytes from the random generator) is made on the first protect of
// its scope; see platform/security/key_file.h for how races end.
//
// Blob layout (our own; all the 6 header bytes are authenticated):
//     0   4  magic "vndp"
//     4   1  format version, 1
//     5   1  scope: 0 account, 1 machine
//     6  12  nonce, fresh from the random generator for every blob
//    18   n  the data, enciphered
//  18+n  16  authentication tag
// Unprotecting takes the scope from the blob, not from the flags, as Windows
// does. A blob that is not ours or fails its tag check gives
// ERROR_INVALID_DATA; so does one whose scope key does not exist.
//
// Thread-safety: every call is safe from any thread and any process.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>
#include <vector>

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1; // accepted; there is never a prompt
constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;

// Makes the account folder of userId as described above; one of another
// owner, another kind, or that others may enter is set aside (renamed
// "<uid>.set-aside.<n>") and made anew. REQUIRES: root.
BOOL PrepareAccountProtectFolder(DWORD userId);
// PrepareAccountProtectFolder for root and every account of a person (uid
// 1000 and up, but nobody) of the user database. REQUIRES: root.
void PrepareEveryAccountProtectFolder();

// Seals size bytes at data into blob. Other flags fail with
// ERROR_INVALID_PARAMETER; a key that cannot be had fails with the error of
// its file or folder.
BOOL CryptProtectData(const BYTE* data, DWORD size, DWORD flags, std::vector<BYTE>& blob);

// Opens a blob of CryptProtectData into data.
BOOL CryptUnprotectData(const BYTE* blob, DWORD size, DWORD flags, std::vector<BYTE>& data);

// True when the bytes carry this layer's header (they may still fail the
// tag check), so that a reader can tell them from bytes stored unprotected.
bool IsProtectedDataBlob(const BYTE* data, size_t size);
