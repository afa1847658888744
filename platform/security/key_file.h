// Key files: small files holding secret keys, made once and then only read,
// or written out whole for a user who asked for a copy of a key.
//
// The data-protection stand-in keeps its keys in them, and the runtime keeps
// its built-in secrets in one. A key file is made whole or not at all: it is
// written to a temporary beside it and linked into place, which fails when
// the name exists, so that of two processes making it at once one wins and
// both go on with the winner's contents. Its mode is set explicitly, so the
// umask cannot widen or narrow it.
//
// Thread-safety: every call is safe from any thread and any process.
#pragma once

#include "platform/base/win_types.h"

#include <functional>
#include <string>
#include <vector>

enum class KeyFileReaders {
    Owner,    // mode 0600, owned by the calling (effective) user
    Everyone, // mode 0644, owned by a trusted owner (see trusted_file.h)
};

// Reads the key file at path (Windows form); no file is larger than 64 KiB.
// Fails with ERROR_FILE_NOT_FOUND when it is missing, ERROR_ACCESS_DENIED
// when it is not a regular file, has another owner than readers requires,
// or grants more access than readers requires.
bool ReadKeyFile(const std::wstring& path, KeyFileReaders readers, std::vector<BYTE>& contents);

// Reads the key file at path, first making it from what makeContents gives
// when it is missing. The folder must exist. makeContents sets the last
// error when it fails.
bool ReadOrCreateKeyFile(const std::wstring& path, KeyFileReaders readers,
                         const std::function<bool(std::vector<BYTE>&)>& makeContents, std::vector<BYTE>& contents);

// Writes contents as the key file at path (Windows form), replacing a file
// of that name: a new temporary beside it, made with the mode readers
// requires and without following a link, is renamed over the name, so a
// link there is replaced and never followed, and a reader sees the old
// file or the new one whole. The folder must exist.
bool WriteKeyFile(const std::wstring& path, KeyFileReaders readers, const std::vector<BYTE>& contents);
