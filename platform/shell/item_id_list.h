// Item id lists (the byte format in shell_folder.h) and the shell's
// functions on them. Every list made here is in task memory and owned by
// the caller, who frees it with ILFree.
//
// Thread-safety: no state; safe from any thread.
#pragma once

#include "platform/shell/shell_folder.h"

#include <memory>
#include <string_view>

// Bytes of the list with its terminating count; 0 for null.
unsigned ILGetSize(LPCITEMIDLIST list);
// The id after this one; null at the end or for null.
LPITEMIDLIST ILGetNext(LPCITEMIDLIST list);
// The last id of a non-empty list; the list itself when empty.
LPITEMIDLIST ILFindLastID(LPCITEMIDLIST list);
// Cuts the last id; false for an empty or null list.
BOOL ILRemoveLastID(LPITEMIDLIST list);
LPITEMIDLIST ILClone(LPCITEMIDLIST list);
// The first id alone.
LPITEMIDLIST ILCloneFirst(LPCITEMIDLIST list);
// first followed by second; either may be null (then the other is cloned).
LPITEMIDLIST ILCombine(LPCITEMIDLIST first, LPCITEMIDLIST second);
void ILFree(LPITEMIDLIST list);

struct ItemIdListFree {
    void operator()(LPITEMIDLIST list) const { ILFree(list); }
};
// A list its holder frees.
using OwnedItemIdList = std::unique_ptr<ITEMIDLIST, ItemIdListFree>;
// Byte-wise equality of two lists.
BOOL ILIsEqual(LPCITEMIDLIST first, LPCITEMIDLIST second);

inline bool ILIsEmpty(LPCITEMIDLIST list)
{
    return !list || list->mkid.cb == 0;
}

// A one-id list holding these bytes; null when they do not fit an id.
LPITEMIDLIST MakeItemId(std::string_view bytes);
// The bytes of the first id of a list (without its count); empty for none.
std::string_view ItemIdBytes(LPCITEMIDLIST list);
