/*
 * Checks the restore item that the shell extension adds to a context menu, calling its methods
 * directly as a shell would. Initialize takes the selection, QueryContextMenu fills the menu,
 * GetCommandString names the command and InvokeCommand runs it. The tests concentrate on refusals:
 * short buffers, unknown commands, empty selections and malformed selection blocks.
 */
#include "platform/com/com_object.h"
#include "shell/core/context_menu_item.h"
#include "tests/runtime/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ContextMenuItemTest = MachineTest;

TEST_F(ContextMenuItemTest, CommandStringsAnswerOnlyTheFirstOffsetAndCutWhatDoesNotFit)
{
    const ContextMenuItem item;
    wchar_t verb[16] = {};
    const auto buffer = reinterpret_cast<char*>(verb);
    EXPECT_EQ(item.GetCommandString(0, GCS_VERBW, buffer, 16), S_OK);
    EXPECT_EQ(std::wstring(verb), L"vantorrestore");
    // The size counts characters including the terminator, so 5 leaves room for "vant" and its
    // zero.
    EXPECT_EQ(item.GetCommandString(0, GCS_VERBW, buffer, 5), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(verb), L"vant");
    EXPECT_EQ(item.GetCommandString(0, GCS_VERBW, buffer, 0), E_INVALIDARG);
    char narrow[16] = {};
    EXPECT_EQ(item.GetCommandString(0, GCS_VERBA, narrow, 16), S_OK);
    EXPECT_EQ(std::string(narrow), "vantorrestore");

    const struct {
        std::uintptr_t command;
        UINT flags;
        HRESULT result;
    } answers[] = {
        {0, GCS_VALIDATEW, S_OK}, {1, GCS_VALIDATEW, S_FALSE}, {1, GCS_VALIDATEA, S_FALSE},
        {1, GCS_VERBW, E_INVALIDARG}, {0, 3, S_OK},
    };
    for (const auto& answer : answers)
        EXPECT_EQ(item.GetCommandString(answer.command, answer.flags, buffer, 16), answer.result)
            << answer.command << " " << answer.flags;
}

TEST_F(ContextMenuItemTest, NothingSelectedOrAskedForDefaultsOnlyAddsNothing)
{
    ContextMenuItem item;
    EXPECT_EQ(item.Initialize(nullptr, nullptr), E_FAIL);
    HMENU menu = CreatePopupMenu();
    for (const UINT flags : {CMF_DEFAULTONLY, CMF_NOVERBS}) {
        EXPECT_EQ(item.QueryContextMenu(menu, 0, 1, flags), 0);
        EXPECT_EQ(GetMenuItemCount(menu), 0);
    }
    // Without backups only the separator.
    EXPECT_EQ(item.QueryContextMenu(menu, 0, 1, CMF_NORMAL), 0);
    // Must hold before the next line reads item 0. The 0 returned above counts commands, so the
    // separator is not in it.
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    EXPECT_TRUE(GetMenuItemModel(menu, 0)->separator);
    DestroyMenu(menu);

    CMINVOKECOMMANDINFO info{};
    info.lpVerb = "vantorrestore";
    EXPECT_EQ(item.InvokeCommand(&info), E_INVALIDARG);
    // A verb pointer can carry a command offset instead of a string. Offset 1 is refused as this
    // item has only offset 0, which is what a null verb below amounts to.
    info.lpVerb = reinterpret_cast<const char*>(std::uintptr_t(1));
    EXPECT_EQ(item.InvokeCommand(&info), E_INVALIDARG);
    // No browser for the window: nothing to open.
    info.lpVerb = nullptr;
    EXPECT_EQ(item.InvokeCommand(&info), S_OK);
}

// A data object that hands out the block it was given.
class BlockDataObject : public ComObject<IDataObject, IID_IDataObject> {
public:
    explicit BlockDataObject(std::vector<unsigned char> block) : block(std::move(block)) {}
    HRESULT GetData(FORMATETC*, STGMEDIUM* medium) override
    {
        // Hands out a fresh copy each time: the medium names no other owner, so its receiver frees
        // it.
        HGLOBAL copy = GlobalAlloc(0, block.size());
        std::memcpy(GlobalLock(copy), block.data(), block.size());
        *medium = {TYMED_HGLOBAL, copy, nullptr};
        return S_OK;
    }

private:
    std::vector<unsigned char> block;
};

// Lays the numbers out as consecutive UINTs, so a list of three words makes a block of 12 bytes.
std::vector<unsigned char> Words(std::initializer_list<UINT> words)
{
    std::vector<unsigned char> block(words.size() * sizeof(UINT));
    std::memcpy(block.data(), std::data(words), block.size());
    return block;
}

TEST_F(ContextMenuItemTest, ASelectionBlockThatPointsOutsideItselfSelectsNothing)
{
    // count, parent offset, item offsets; then the desktop's empty list.
    const std::vector<unsigned char> blocks[] = {
        Words({1000000}),
        Words({1, 12, 4096}),
        Words({1, 4096, 12}),
        Words({1, 12, 12, 0}),
        {0x01},
    };
    // In turn: a count far beyond the block, an item offset past its end, a parent offset past its
    // end, an item that is the empty list itself, and a block too short to hold even the count.
    for (const auto& block : blocks) {
        ContextMenuItem item;
        auto* data = new BlockDataObject(block);
        EXPECT_EQ(item.Initialize(nullptr, data), E_FAIL);
        EXPECT_TRUE(item.GetPaths().empty());
        data->Release();
    }
}

} // namespace
