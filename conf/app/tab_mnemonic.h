// A notebook tab's mnemonic letter, underlined as the toolkit underlines
// mnemonics (while Alt is held): the library's notebook drops the "&" of a
// page text. Only the tab's look: the window's own keys select its pages.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <cstddef>

class wxNotebook;
class wxString;

// label: the page's text with "&" before its mnemonic letter, "&&" for an "&".
void ShowTabMnemonic(wxNotebook* notebook, std::size_t page, const wxString& label);
