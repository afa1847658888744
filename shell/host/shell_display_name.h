// A shell item's display name as text, for the file manager's commands
// and window.
#pragma once

#include "platform/shell/shell.h"

#include <string>

// Empty when the folder gives no name.
std::wstring DisplayNameOf(IShellFolder* folder, LPCITEMIDLIST item, SHGDNF flags);
// The STRRET's text, its memory freed; empty when it holds none. item is
// the id it describes.
std::wstring StrRetText(STRRET* text, LPCITEMIDLIST item);
