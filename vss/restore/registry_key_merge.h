// Carrying machine-specific keys of the running registry over into a
// restored hive before it is swapped in: the entries Windows lists under
// KeysNotToRestore name keys ("X\Y\"), every subkey of a key ("X\*") or a
// value ("X\Y\Name"), relative to HKLM\SYSTEM or HKLM\SOFTWARE.
//
// Keys are named in full ("HKLM\SYSTEM\..."). The registry here keeps no
// security descriptors on keys, so a copy carries keys and values only.
//
// Thread-safety: safe from any thread; the keys are the caller's.
#pragma once

#include "platform/base/win_types.h"

#include <wx/string.h>

#include <set>

// Copies the entries from HKLM\<liveRoot> into HKLM\<restoredRoot>, the
// destination paths translated to the control set; false, logged, at the
// first entry that fails.
bool MergeKeys(const wxString& liveRoot, const wxString& restoredRoot, const wxString& controlSet,
               const std::set<wxString>& entries);

// The path with a leading "CurrentControlSet" (any case) replaced by the
// control set's name, when one is given.
wxString TranslateControlSetPath(const wxString& path, const wxString& controlSet);

// Makes destination a copy of source: true at once when source does not
// exist; an existing destination is deleted first. False, logged, on
// failure.
[[nodiscard]] bool ReplaceKey(const wxString& source, const wxString& destination);

// Copies the key's values (when asked) and, recursing, its subkeys; a
// destination made here is removed again when the copy fails. A Windows
// error code; ERROR_ALREADY_EXISTS for an existing destination with
// failIfExists.
DWORD CopyKeyTree(const wxString& source, const wxString& destination, bool recurse, bool copyValues,
                  bool failIfExists);

// Deletes the key with everything below it; a Windows error code.
DWORD DeleteKeyTree(const wxString& key);
