// The paging files of the system, which no backup may include: the
// always-excluded list adds each of them.
//
// Thread-safety: safe from any thread.
#pragma once

#include <functional>

#include <wx/string.h>

// Answers 0 to stop the enumeration.
using PagingFileCallback = std::function<int(const wxString& path)>;

// Calls callback with each paging file until it answers 0: those the
// system's EnumPageFilesW gives when the optional-function table has it,
// else those of the machine's "PagingFiles" list, in its order. An entry "?:\<name>" stands for
// <name> at the root of every fixed drive. False, with the last error
// ERROR_BADKEY, when the list is missing or empty.
bool EnumPagingFiles(const PagingFileCallback& callback);
