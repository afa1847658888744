/*
 * Provides the clipboard format, global memory and message calls that context-menu handlers use. A
 * memory handle points at a header holding the size, and GlobalLock returns the address just after
 * it, so the handle and the data pointer are not interchangeable.
 */
#include "platform/shell/context_menu.h"

#include "platform/gdi/window_backend.h"

#include <cstring>

namespace {

// The size in front of a block, kept at the alignment of any object.
constexpr std::size_t BlockHeader = alignof(std::max_align_t);

} // namespace

UINT RegisterClipboardFormatW(const wchar_t* name)
{
    if (!name || !*name)
        return 0;
    // FNV-1a, so that the host and the module agree without sharing a table.
    std::uint32_t hash = 2166136261u;
    for (const wchar_t* character = name; *character; ++character)
        hash = (hash ^ std::uint32_t(*character)) * 16777619u;
    // The remainder is at most 0x3FFE, so ids run from 0xC000 to 0xFFFE and fit the 16 bits of
    // CLIPFORMAT.
    return 0xC000 + hash % 0x3FFF;
}

HGLOBAL GlobalAlloc(UINT, std::size_t size)
{
    auto* block = static_cast<unsigned char*>(CoTaskMemAlloc(BlockHeader + size));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    std::memset(block + BlockHeader, 0, size);
    return block;
}

void* GlobalLock(HGLOBAL block)
{
    return block ? static_cast<unsigned char*>(block) + BlockHeader : nullptr;
}

BOOL GlobalUnlock(HGLOBAL)
{
    // Blocks do not move and no lock count is kept; zero is also the Windows answer for a block
    // that is no longer locked.
    return FALSE;
}

std::size_t GlobalSize(HGLOBAL block)
{
    std::size_t size = 0;
    if (block)
        std::memcpy(&size, block, sizeof size);
    return size;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    CoTaskMemFree(block);
    return nullptr;
}

void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (!medium)
        return;
    // An owner takes precedence over the block: freeing the memory as well would release what the
    // owner still manages.
    if (medium->pUnkForRelease)
        medium->pUnkForRelease->Release();
    else if (medium->tymed == TYMED_HGLOBAL)
        GlobalFree(medium->hGlobal);
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const WindowBackend* backend = GetWindowBackend();
    return backend && backend->sendMessage ? backend->sendMessage(window, message, wParam, lParam) : 0;
}
