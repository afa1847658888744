/*
 * Builds one popup menu step by step and checks after the changes where items, bitmaps and the
 * default mark ended up. The expectations compare a one-line text of the whole menu, so a wrong
 * order and a misplaced mark both show.
 */
#include "platform/gdi/menus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An item with id 7 and an unchecked bitmap becomes "7b ", a default item 8 becomes "8* ", and a
// separator "- ".
std::string Items(HMENU menu)
{
    std::string items;
    for (int position = 0; position < GetMenuItemCount(menu); ++position) {
        const MenuItem* item = GetMenuItemModel(menu, position);
        items += item->separator ? std::string("-") : std::to_string(item->id);
        items += item->state & MFS_DEFAULT ? "*" : "";
        items += item->unchecked ? "b " : " ";
    }
    return items;
}

TEST(Menus, ItemsGoWhereTheirPositionOrCommandSays)
{
    HMENU menu = CreatePopupMenu();
    auto* bitmap = reinterpret_cast<HBITMAP>(std::uintptr_t(0x10));
    EXPECT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, 7, L"seven"));
    EXPECT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
    // Past the end appends; by command inserts before that command.
    EXPECT_TRUE(InsertMenuW(menu, 99, MF_BYPOSITION | MF_STRING, 9, L"nine"));
    EXPECT_TRUE(InsertMenuW(menu, 9, MF_BYCOMMAND | MF_STRING, 8, L"eight"));
    EXPECT_FALSE(InsertMenuW(menu, 5, MF_BYCOMMAND | MF_STRING, 6, L"six"));
    EXPECT_TRUE(SetMenuItemBitmaps(menu, 1, MF_BYPOSITION, bitmap, bitmap));
    EXPECT_FALSE(SetMenuItemBitmaps(menu, 4, MF_BYPOSITION, bitmap, bitmap));
    EXPECT_TRUE(SetMenuDefaultItem(menu, 8, FALSE));
    EXPECT_EQ(Items(menu), "- 7b 8* 9 ");
    // TRUE makes 3 a position, which is item 9, and the mark leaves item 8.
    EXPECT_TRUE(SetMenuDefaultItem(menu, 3, TRUE));
    EXPECT_EQ(Items(menu), "- 7b 8 9* ");
    EXPECT_EQ(GetMenuItemModel(menu, 1)->text, L"seven");
    EXPECT_EQ(GetMenuItemModel(menu, 4), nullptr);
    EXPECT_TRUE(DestroyMenu(menu));
}

} // namespace
