// The key file field of the wizard's key page and of the encryption
// dialog: choosing the file, and reading the user's key from it, with every
// refusal told in a message box.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "runtime/text/byte_buffer.h"

#include <wx/string.h>

class wxTextCtrl;
class wxWindow;

// The file dialogs' filter for every file: the toolkit's file dialogs match
// "*.*" only to names with a dot.
inline constexpr char AllFiles[] = "*";
// A path a file dialog gave (POSIX) in the Windows form of the system; the
// path as it was when it has none.
wxString WindowsPathOf(const wxString& posixPath);
// Lets the user choose a key file and puts its path in field, in the
// machine's own (POSIX) form.
void BrowseKeyFile(wxWindow* parent, wxTextCtrl* field);
// The key of the file named in field, in POSIX or Windows form. False, told
// over parent and with the focus on field, when no file is named or it
// cannot be read.
bool ReadKeyFileField(wxWindow* parent, wxTextCtrl* field, ByteBuffer& key);
