// A name key: a file name as bytes, for the lists that hold hundreds of
// thousands of names (a run's file set, its history details). It is
// UTF-8 extended to every wchar_t value, so that no name is altered or
// taken for another, at about a quarter of the wide name's size; keys
// compare byte by byte as the names do code unit by code unit (taken
// unsigned: wide names order a unit past 0x7FFFFFFF first, but no file
// name holds one).
#pragma once

#include <wx/string.h>

#include <memory_resource>
#include <string_view>

// The key of a name, for a look-up: a view of a buffer the thread reuses
// (most paths pass a string's own room, and each look-up would allocate),
// valid until the thread's next call.
std::string_view LookupNameKey(const wxString& name);
// A copy of the key in memory, for lists that keep their keys in blocks.
std::string_view CopyNameKey(std::string_view key, std::pmr::memory_resource& memory);

// The name a key stands for.
wxString NameOfKey(std::string_view key);
