/*
 * Keeps a menu as a vector of items that the host reads through GetMenuItemModel. Inserting,
 * setting bitmaps and choosing the default all find their item with FindItem, whose answer for no
 * match is the item count. Each caller decides what that means: appending, failing or clearing.
 */
#include "platform/gdi/menus.h"

#include <algorithm>
#include <vector>

struct HMENU__ {
    std::vector<MenuItem> items;
};

namespace {

// The index an item reference names; items.size() when none.
std::size_t FindItem(HMENU menu, unsigned position, bool byPosition)
{
    if (byPosition)
        return std::min<std::size_t>(position, menu->items.size());
    for (std::size_t index = 0; index < menu->items.size(); ++index) {
        // Separators keep id 0, so they are skipped lest a search for command 0 stop at one.
        if (!menu->items[index].separator && menu->items[index].id == position)
            return index;
    }
    return menu->items.size();
}

} // namespace

HMENU CreatePopupMenu()
{
    return new HMENU__;
}

BOOL DestroyMenu(HMENU menu)
{
    delete menu;
    return menu != nullptr;
}

BOOL InsertMenuW(HMENU menu, unsigned position, unsigned flags, std::uintptr_t id, const wchar_t* text)
{
    if (!menu)
        return FALSE;
    MenuItem item;
    item.separator = (flags & MF_SEPARATOR) != 0;
    if (!item.separator) {
        item.id = unsigned(id);
        item.text = text ? text : L"";
    }
    const std::size_t at = FindItem(menu, position, (flags & MF_BYPOSITION) != 0);
    // The end is a valid place when inserting by position, but by command it means that no item
    // has the id.
    if (!(flags & MF_BYPOSITION) && at == menu->items.size())
        return FALSE;
    menu->items.insert(menu->items.begin() + std::ptrdiff_t(at), item);
    return TRUE;
}

BOOL InsertMenuItemW(HMENU menu, unsigned item, BOOL byPosition, const MENUITEMINFOW* info)
{
    if (!info || info->cbSize != sizeof(MENUITEMINFOW))
        return FALSE;
    const bool separator = (info->fMask & MIIM_TYPE) && (info->fType & MF_SEPARATOR);
    const unsigned flags = (byPosition ? MF_BYPOSITION : MF_BYCOMMAND) | (separator ? MF_SEPARATOR : MF_STRING);
    const wchar_t* text = (info->fMask & MIIM_TYPE) ? info->dwTypeData : nullptr;
    // The new item takes the index of the one it goes before.
    const std::size_t at = menu ? FindItem(menu, item, byPosition != 0) : 0;
    // If id 7 stands at index 2, the new item takes 2 and the old one moves to 3. The index has to
    // be found before this call, since a search afterwards could give the moved item.
    if (!InsertMenuW(menu, item, flags, (info->fMask & MIIM_ID) ? info->wID : 0, text))
        return FALSE;
    if (info->fMask & MIIM_STATE)
        menu->items[at].state = info->fState;
    return TRUE;
}

BOOL SetMenuItemBitmaps(HMENU menu, unsigned position, unsigned flags, HBITMAP unchecked, HBITMAP checked)
{
    if (!menu)
        return FALSE;
    const std::size_t at = FindItem(menu, position, (flags & MF_BYPOSITION) != 0);
    if (at == menu->items.size())
        return FALSE;
    menu->items[at].unchecked = unchecked;
    menu->items[at].checked = checked;
    return TRUE;
}

BOOL SetMenuDefaultItem(HMENU menu, unsigned item, unsigned byPosition)
{
    if (!menu)
        return FALSE;
    const std::size_t at = FindItem(menu, item, byPosition != 0);
    // Without a match the index equals the count, so no item is marked, the old default is cleared
    // and the result is FALSE.
    for (std::size_t index = 0; index < menu->items.size(); ++index)
        menu->items[index].state = index == at ? menu->items[index].state | MFS_DEFAULT
                                               : menu->items[index].state & ~MFS_DEFAULT;
    return at < menu->items.size();
}

int GetMenuItemCount(HMENU menu)
{
    // A null menu gives -1, which sets it apart from an empty one.
    return menu ? int(menu->items.size()) : -1;
}

const MenuItem* GetMenuItemModel(HMENU menu, int position)
{
    if (!menu || position < 0 || std::size_t(position) >= menu->items.size())
        return nullptr;
    return &menu->items[std::size_t(position)];
}
