// Splitting text at a separator character.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

// Pieces of text between separators; empty pieces between adjacent
// separators are kept. With maxSplits above 0, splitting stops once that many
// pieces were cut and the rest of the text is the last piece. The text after
// the last separator used is a piece only when it is not empty, so "a," gives
// only "a" and the empty text gives no piece.
wxArrayString SplitString(const wxString& text, wxUniChar separator, size_t maxSplits);

// Cuts a null-terminated buffer into pieces where it stands: each separator
// becomes a null and a pointer to each piece is appended to pieces. The piece
// after the last separator is always appended, even when empty.
void SplitStringInPlace(wchar_t* buffer, wchar_t separator, std::vector<wchar_t*>& pieces);
