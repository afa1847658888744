// The user's encryption key from what the user typed or chose: a pass
// phrase, or the first 4096 bytes of a key file, folded to at most 56
// bytes the way the service folds keys (FoldUserKey,
// runtime/settings/user_key.h), so that both make the same key.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include "runtime/text/byte_buffer.h"

#include <wx/string.h>

// Line feeds are removed (carriage returns stay); the rest is keyed as its
// UTF-16 code units, two little-endian bytes each. False, with key left as
// it was, when nothing is left.
bool MakeUserKeyFromPassphrase(const wxString& passphrase, ByteBuffer& key);
// False, with key left as it was, when the file cannot be opened; an empty
// file gives an empty key.
bool ReadUserKeyFile(const wxString& path, ByteBuffer& key);
