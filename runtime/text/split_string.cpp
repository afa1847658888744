/*
 * Splits text in two ways: SplitString copies the pieces out, while SplitStringInPlace overwrites
 * the separators and returns pointers that last only as long as the buffer.
 */
#include "runtime/text/split_string.h"

wxArrayString SplitString(const wxString& text, wxUniChar separator, size_t maxSplits)
{
    wxArrayString pieces;
    size_t start = 0;
    for (size_t found = text.find(separator); found != wxString::npos; found = text.find(separator, start)) {
        pieces.Add(text.substr(start, found - start));
        start = found + 1;
        // With maxSplits 1, "a,b,c" gives "a" here and "b,c" below.
        if (maxSplits != 0 && pieces.size() == maxSplits)
            break;
    }
    if (start < text.length())
        pieces.Add(text.substr(start));
    return pieces;
}

void SplitStringInPlace(wchar_t* buffer, wchar_t separator, std::vector<wchar_t*>& pieces)
{
    wchar_t* piece = buffer;
    for (wchar_t* c = buffer; *c != L'\0'; ++c) {
        if (*c == separator) {
            *c = L'\0';
            pieces.push_back(piece);
            piece = c + 1;
        }
    }
    pieces.push_back(piece);
}
