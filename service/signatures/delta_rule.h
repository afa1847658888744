// The delta rule: which files keep a block signature, and with which block
// size, by name N and size S (tested in this order):
//   N lower-cased contains "\repair\backup\bootablesystemstate" or
//     "\repair\backup\servicestate", or ends ".doc", ".xls" or ".ppt":
//     64 KiB blocks, when S > 256 KiB;
//   N begins with "\\" (a network path): 1 MiB blocks, when S > 4 MiB;
//   any other file: 4 MiB blocks, when S > 16 MiB.
// A negative size never qualifies.
#pragma once

#include <wx/string.h>

#include <cstdint>

// Sets blockSize to the matching row's and answers whether the file gets a
// signature.
bool DeltaRule(const wxString& fileName, std::int64_t size, std::uint32_t& blockSize);
