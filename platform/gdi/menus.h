// Menus as a model: a handle names a list of items (strings with a command
// id, separators) and the bitmaps and default mark of each, which a host
// program shows with its toolkit's menu and answers with the chosen id. A
// module fills a menu the host made, as a context-menu handler does.
//
// Thread-safety: a menu is used by one thread at a time, as in Windows.
#pragma once

#include "platform/gdi/gdi.h"

#include <string>

struct HMENU__;
using HMENU = HMENU__*;

constexpr unsigned MF_BYCOMMAND = 0x0;
constexpr unsigned MF_STRING = 0x0;
constexpr unsigned MF_BYPOSITION = 0x400;
constexpr unsigned MF_SEPARATOR = 0x800;
constexpr unsigned MFS_DEFAULT = 0x1000;

struct MenuItem {
    bool separator = false;
    unsigned id = 0;
    std::wstring text;
    // State flags (MFS_DEFAULT).
    unsigned state = 0;
    // Not owned: whoever set them keeps them alive while the menu is shown.
    HBITMAP unchecked = nullptr;
    HBITMAP checked = nullptr;
};

constexpr unsigned MIIM_STATE = 0x1;
constexpr unsigned MIIM_ID = 0x2;
constexpr unsigned MIIM_TYPE = 0x10;
constexpr unsigned MFT_STRING = 0x0;

// The fields InsertMenuItemW reads: the type (a string or MF_SEPARATOR)
// and text with MIIM_TYPE, the id with MIIM_ID, the state with MIIM_STATE.
struct MENUITEMINFOW {
    unsigned cbSize;
    unsigned fMask;
    unsigned fType;
    unsigned fState;
    unsigned wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    std::uintptr_t dwItemData;
    const wchar_t* dwTypeData;
    unsigned cch;
    HBITMAP hbmpItem;
};

HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
// Inserts before position (MF_BYPOSITION; at the end when past it) or
// before the item of that command id; a separator takes no id or text.
BOOL InsertMenuW(HMENU menu, unsigned position, unsigned flags, std::uintptr_t id, const wchar_t* text);
// Inserts before the item at position (byPosition) or of that id; FALSE
// for a structure of another size.
BOOL InsertMenuItemW(HMENU menu, unsigned item, BOOL byPosition, const MENUITEMINFOW* info);
BOOL SetMenuItemBitmaps(HMENU menu, unsigned position, unsigned flags, HBITMAP unchecked, HBITMAP checked);
// Marks the item of that position (byPosition) or id as the default, and
// clears the mark on every other item.
BOOL SetMenuDefaultItem(HMENU menu, unsigned item, unsigned byPosition);
int GetMenuItemCount(HMENU menu);
// The item at position; null past the end. Valid until the menu changes.
const MenuItem* GetMenuItemModel(HMENU menu, int position);
