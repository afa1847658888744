// The folder of one key: its subkeys, its values and their atomic updates.
// The layout is described in reg_key.h. Functions take the descriptor of an
// open key folder, return false (or -1) on failure with the last error set,
// and are safe for any number of threads and processes at once.
#pragma once

#include "platform/base/win_types.h"

#include <string>
#include <vector>

// Entry names in a key's folder.
std::string SubkeyEntryName(const std::wstring& name);
std::string ValueEntryName(const std::wstring& name);

// The name with the case of every character folded, for comparing names.
std::wstring FoldNameCase(const std::wstring& name);

// Opens the subkey without following a link; ERROR_FILE_NOT_FOUND when
// there is none.
int OpenSubkey(int parent, const std::wstring& name);
// Opens the subkey, creating it when it is missing.
int CreateSubkey(int parent, const std::wstring& name);
// Removes the subkey and everything below it; a missing subkey is not an
// error (it returns true).
bool RemoveSubkey(int parent, const std::wstring& name);

// Names as created, sorted case-insensitively.
bool ListSubkeys(int key, std::vector<std::wstring>& names);
bool ListValues(int key, std::vector<std::wstring>& names);

// A value file holds at most 1 MiB (header, name and data): a larger write
// fails, and a larger file reads, with ERROR_FILE_TOO_LARGE. Value files
// are read only when they are regular files (not links, not pipes).
// A value whose name differs only in case from an existing one replaces it
// and keeps the existing name.
bool WriteValueFile(int key, const std::wstring& name, DWORD type, const BYTE* data, size_t size);
bool ReadValueFile(int key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data);
// As ReadValueFile, for a value that root wrote under this name: one of
// another writer, with other links, or written under another name fails
// with ERROR_ACCESS_DENIED.
bool ReadSystemValueFile(int key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data);
bool ReadValueType(int key, const std::wstring& name, DWORD& type);
bool DeleteValueFile(int key, const std::wstring& name);
