// How a folder asks to be shown: the detail columns it offers, the view
// mode and first order its view asks for, and its own order of items. The
// file manager's window and its details command read them alike.
//
// Thread-safety: on the folder's thread.
#pragma once

#include "platform/shell/shell.h"

#include <string>
#include <vector>

struct ShellFolderColumn {
    unsigned index;
    std::wstring title;
    bool rightAligned;
    int widthInCharacters;
};

struct ShellFolderLayout {
    // The view's mode (FVM_DETAILS...), 0 when the folder leaves it to the window.
    int mode = 0;
    int sortColumn = 0;
    // 1 ascending, -1 descending.
    int direction = 1;
    // The columns shown at first: those on by default, or every one when
    // the folder states none.
    std::vector<ShellFolderColumn> columns;
};

ShellFolderLayout LayoutOf(IShellFolder* folder);

// The folder's order of two of its items by column: negative, 0 or
// positive; 0 when the folder cannot compare them.
int CompareItems(IShellFolder* folder, int column, LPCITEMIDLIST first, LPCITEMIDLIST second);

// The text of the item's column (of the header without an item); empty
// when the folder has none.
std::wstring DetailTextOf(IShellFolder2* folder, LPCITEMIDLIST item, unsigned column);
