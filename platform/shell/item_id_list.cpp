/*
 * Walks, copies, joins and cuts item id lists by following the 16-bit count at the head of each id
 * until a count of 0. ILGetSize does the measuring for cloning, combining and comparing, while
 * ILGetNext is the step by which ILFindLastID, and through it ILRemoveLastID, moves along.
 * Functions that build a list return null when the allocation fails; the walking ones return
 * pointers into the caller's list, which must not be freed.
 */
#include "platform/shell/item_id_list.h"

#include <cstring>

namespace {

std::uint16_t IdSize(const BYTE* id)
{
    // Ids follow one another without padding, so a count can sit at an odd address; memcpy reads
    // it without needing alignment.
    std::uint16_t size;
    std::memcpy(&size, id, sizeof size);
    return size;
}

LPITEMIDLIST Allocate(unsigned bytes)
{
    return static_cast<LPITEMIDLIST>(CoTaskMemAlloc(bytes));
}

void Terminate(BYTE* at)
{
    at[0] = 0;
    at[1] = 0;
}

} // namespace

unsigned ILGetSize(LPCITEMIDLIST list)
{
    if (!list)
        return 0;
    const auto* bytes = reinterpret_cast<const BYTE*>(list);
    unsigned size = 0;
    while (std::uint16_t idSize = IdSize(bytes + size))
        size += idSize;
    // The 2 is the terminating count: ids of 5 and 4 bytes give 9 in the loop and 11 here.
    return size + 2;
}

LPITEMIDLIST ILGetNext(LPCITEMIDLIST list)
{
    if (ILIsEmpty(list))
        return nullptr;
    auto* next = reinterpret_cast<const BYTE*>(list) + list->mkid.cb;
    return const_cast<LPITEMIDLIST>(reinterpret_cast<LPCITEMIDLIST>(next));
}

LPITEMIDLIST ILFindLastID(LPCITEMIDLIST list)
{
    if (!list)
        return nullptr;
    LPCITEMIDLIST last = list;
    for (LPCITEMIDLIST at = list; !ILIsEmpty(at); at = ILGetNext(at))
        last = at;
    return const_cast<LPITEMIDLIST>(last);
}

BOOL ILRemoveLastID(LPITEMIDLIST list)
{
    if (ILIsEmpty(list))
        return FALSE;
    // Zeroing the last id's count makes it the new end. The list is cut in place and its
    // allocation keeps its size; a one-id list becomes the empty list.
    Terminate(reinterpret_cast<BYTE*>(ILFindLastID(list)));
    return TRUE;
}

LPITEMIDLIST ILClone(LPCITEMIDLIST list)
{
    if (!list)
        return nullptr;
    const unsigned size = ILGetSize(list);
    LPITEMIDLIST copy = Allocate(size);
    if (copy)
        std::memcpy(copy, list, size);
    return copy;
}

LPITEMIDLIST ILCloneFirst(LPCITEMIDLIST list)
{
    if (!list)
        return nullptr;
    const unsigned size = list->mkid.cb;
    LPITEMIDLIST copy = Allocate(size + 2);
    if (!copy)
        return nullptr;
    std::memcpy(copy, list, size);
    Terminate(reinterpret_cast<BYTE*>(copy) + size);
    return copy;
}

LPITEMIDLIST ILCombine(LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    if (!first)
        return ILClone(second);
    if (!second)
        return ILClone(first);
    // The first list's terminator is dropped and the second's ends the result: lists of 7 and 6
    // bytes combine into 5 + 6 = 11.
    const unsigned firstSize = ILGetSize(first) - 2;
    const unsigned secondSize = ILGetSize(second);
    LPITEMIDLIST combined = Allocate(firstSize + secondSize);
    if (!combined)
        return nullptr;
    std::memcpy(combined, first, firstSize);
    std::memcpy(reinterpret_cast<BYTE*>(combined) + firstSize, second, secondSize);
    return combined;
}

void ILFree(LPITEMIDLIST list)
{
    CoTaskMemFree(list);
}

BOOL ILIsEqual(LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    if (!first || !second)
        return first == second;
    const unsigned size = ILGetSize(first);
    return size == ILGetSize(second) && std::memcmp(first, second, size) == 0;
}

LPITEMIDLIST MakeItemId(std::string_view bytes)
{
    // The count includes its own two bytes and must fit 16 bits, so at most 65533 bytes are
    // accepted. "abc" gets a count of 5 in an allocation of 7.
    if (bytes.size() + 2 > 0xFFFF)
        return nullptr;
    const auto idSize = static_cast<std::uint16_t>(bytes.size() + 2);
    LPITEMIDLIST list = Allocate(idSize + 2);
    if (!list)
        return nullptr;
    auto* at = reinterpret_cast<BYTE*>(list);
    std::memcpy(at, &idSize, sizeof idSize);
    std::memcpy(at + 2, bytes.data(), bytes.size());
    Terminate(at + idSize);
    return list;
}

std::string_view ItemIdBytes(LPCITEMIDLIST list)
{
    // The result is a view into the list and lasts only as long as it. The check on 2 keeps the
    // unsigned subtraction below from wrapping.
    if (ILIsEmpty(list) || list->mkid.cb < 2)
        return {};
    return {reinterpret_cast<const char*>(list->mkid.abID), list->mkid.cb - 2u};
}
