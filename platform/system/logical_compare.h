// The shell's "logical" order of names, as file managers sort them: runs of
// digits compare by their value, everything else case-insensitively, so
// that "file9" sorts before "file10".
//
// Thread-safety: a pure function.
#pragma once

// Negative, zero or positive. Equal values written with more leading zeros
// sort after; texts equal but for case are equal.
int StrCmpLogicalW(const wchar_t* first, const wchar_t* second);
