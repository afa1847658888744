// A shell item's display name as text, for the file manager's commands
// and window.
#pragma once

#include "platform/shell/shell.h"

#include <string>

// Empty when the folder gives no name.
std::wstring DisplayNameOf(IShellFolder* folder, LPCITEMIDLIST item, SHGDNF flags);
