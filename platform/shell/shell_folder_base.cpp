/*
 * Answers shell-namespace calls for one folder by splitting an item list or a name after its first
 * id. The derived class handles that id through BindChild, ParseChild, ChildName and
 * ChildAttributes, and what follows goes to the child folder just bound, which splits it again.
 * The folder's own absolute list is the prefix from which its children learn their place. An
 * enumerator over a ready list and the helpers for class folders and name splitting serve the
 * derived folders.
 */
#include "platform/shell/shell_folder_base.h"

#include "platform/com/class_loader.h"
#include "platform/shell/shell_folders.h"

#include <wx/string.h>

#include <algorithm>
#include <cwchar>

HRESULT ShellFolderBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Both base interfaces carry their own IUnknown, so IUnknown is answered through IShellFolder2
    // each time: COM callers compare that pointer to tell whether two interfaces belong to one
    // object.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IShellFolder) ||
        IsEqualGUID(riid, IID_IShellFolder2)) {
        *object = static_cast<IShellFolder2*>(this);
    } else if (IsEqualGUID(riid, IID_IPersist) || IsEqualGUID(riid, IID_IPersistFolder) ||
               IsEqualGUID(riid, IID_IPersistFolder2)) {
        *object = static_cast<IPersistFolder2*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG ShellFolderBase::AddRef()
{
    return ++references;
}

ULONG ShellFolderBase::Release()
{
    // The count is kept in a local because the member is gone after delete this, yet the value
    // must still be returned.
    const ULONG left = --references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT ShellFolderBase::ParseDisplayName(HWND window, IBindCtx* context, const wchar_t* displayName, ULONG* eaten,
                                          PIDLIST_ABSOLUTE* item, ULONG* attributes)
{
    if (!displayName || !item)
        return E_INVALIDARG;
    *item = nullptr;
    // For "a\b\c" ParseChild gives the id of a and the rest "b\c". The folder of a parses that
    // rest into [b][c], relative to itself, and ILCombine puts [a] in front. The list returned is
    // thus relative to this folder.
    OwnedItemIdList child;
    std::wstring rest;
    HRESULT result = ParseChild(displayName, child, rest);
    if (FAILED(result))
        return result;
    OwnedItemIdList parsed;
    if (rest.empty()) {
        parsed = std::move(child);
        if (attributes) {
            // On entry attributes holds the bits asked for, on return those that are set. Only the
            // last component is asked, as the branch below hands the same pointer on to the child
            // folder.
            LPCITEMIDLIST items[] = {parsed.get()};
            GetAttributesOf(1, items, attributes);
        }
    } else {
        ComPointer<IShellFolder> folder;
        result = BindChild(child.get(), reinterpret_cast<IShellFolder**>(folder.Out()));
        if (FAILED(result))
            return result;
        PIDLIST_ABSOLUTE below = nullptr;
        result = folder->ParseDisplayName(window, context, rest.c_str(), nullptr, &below, attributes);
        if (FAILED(result))
            return result;
        // ILCombine makes a new list, so the child folder's part is still ours to free.
        OwnedItemIdList belowOwned(below);
        parsed.reset(ILCombine(child.get(), below));
        if (!parsed)
            return E_OUTOFMEMORY;
    }
    // The whole name is reported as used. The nested call gets no eaten pointer, since its count
    // would be relative to the rest only.
    if (eaten)
        *eaten = ULONG(std::wcslen(displayName));
    *item = parsed.release();
    return S_OK;
}

HRESULT ShellFolderBase::BindToObject(LPCITEMIDLIST item, IBindCtx* context, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (ILIsEmpty(item))
        return E_INVALIDARG;
    // BindChild takes a single id, but item may have others behind it, so the first is copied out
    // with its own end.
    OwnedItemIdList first(ILCloneFirst(item));
    if (!first)
        return E_OUTOFMEMORY;
    ComPointer<IShellFolder> folder;
    HRESULT result = BindChild(first.get(), reinterpret_cast<IShellFolder**>(folder.Out()));
    if (FAILED(result))
        return result;
    LPCITEMIDLIST rest = ILGetNext(item);
    // With no ids left the bound folder itself is the object wanted, and riid picks its interface.
    // Otherwise that folder binds the remaining ids in the same way.
    if (ILIsEmpty(rest))
        return folder->QueryInterface(riid, object);
    return folder->BindToObject(rest, context, riid, object);
}

HRESULT ShellFolderBase::CompareIDs(std::intptr_t, LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    std::wstring firstName, secondName;
    if (FAILED(ChildName(first, SHGDN_INFOLDER, firstName)) || FAILED(ChildName(second, SHGDN_INFOLDER, secondName)))
        return E_INVALIDARG;
    // Only names are compared, without regard to case; the column is ignored. The order travels in
    // the low 16 bits of a successful HRESULT: -1 becomes 0x0000FFFF. Without the step through
    // uint16_t it would extend to 0xFFFFFFFF and read as a failure.
    const int order = wxString(firstName).CmpNoCase(wxString(secondName));
    return HRESULT(std::uint16_t(std::int16_t(order < 0 ? -1 : order > 0 ? 1 : 0)));
}

HRESULT ShellFolderBase::GetAttributesOf(unsigned count, LPCITEMIDLIST* items, SFGAOF* attributes)
{
    if (!attributes || (count && !items))
        return E_INVALIDARG;
    const SFGAOF mask = *attributes;
    // Starting from all bits, each item clears those it lacks, so only bits common to all items
    // remain. ChildAttributes may return bits outside the mask, hence the final masking. With
    // count 0 the mask comes back unchanged.
    SFGAOF common = ~SFGAOF(0);
    for (unsigned i = 0; i < count; ++i)
        common &= ChildAttributes(items[i], mask);
    *attributes = common & mask;
    return S_OK;
}

HRESULT ShellFolderBase::GetDisplayNameOf(LPCITEMIDLIST item, SHGDNF flags, STRRET* name)
{
    if (!name || ILIsEmpty(item))
        return E_INVALIDARG;
    // For [a][b][c] the folder of [a][b] is bound and asked for the name of [c]. ILRemoveLastID
    // shortens the list in place, so it works on a clone and not on the caller's item.
    if (!ILIsEmpty(ILGetNext(item))) {
        OwnedItemIdList parent(ILClone(item));
        if (!parent)
            return E_OUTOFMEMORY;
        ILRemoveLastID(parent.get());
        ComPointer<IShellFolder> folder;
        const HRESULT result = BindToObject(parent.get(), nullptr, IID_IShellFolder, folder.Out());
        if (FAILED(result))
            return result;
        return folder->GetDisplayNameOf(ILFindLastID(item), flags, name);
    }
    std::wstring text;
    const HRESULT result = ChildName(item, flags, text);
    if (FAILED(result))
        return result;
    return SetStrRet(name, text);
}

HRESULT ShellFolderBase::Initialize(PCIDLIST_ABSOLUTE folder)
{
    // The copy is made before the member is touched, so a failed call leaves the folder with its
    // former list.
    OwnedItemIdList copy(ILClone(folder));
    if (!copy)
        return E_INVALIDARG;
    absolute = std::move(copy);
    return S_OK;
}

HRESULT ShellFolderBase::GetCurFolder(PIDLIST_ABSOLUTE* folder)
{
    if (!folder)
        return E_POINTER;
    *folder = ILClone(absolute.get());
    return *folder ? S_OK : E_OUTOFMEMORY;
}

OwnedItemIdList ShellFolderBase::ChildAbsolute(LPCITEMIDLIST child) const
{
    return OwnedItemIdList(ILCombine(absolute.get(), child));
}

HRESULT ShellFolderBase::BindClassOrRootChild(LPCITEMIDLIST child, IShellFolder** folder) const
{
    // The new folder is given its full place, this folder's list plus the child, so that it can
    // place its own children in turn.
    const OwnedItemIdList childAbsolute = ChildAbsolute(child);
    if (const auto clsid = ReadClassItem(child))
        return BindClassFolder(*clsid, childAbsolute.get(), folder);
    if (const auto root = ReadRootItem(child)) {
        // A drive's root ends in its backslash, the user's folder or a share does not.
        *folder = MakeFileSystemFolder(childAbsolute.get(), root->ends_with(L'\\') ? *root : *root + L"\\");
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT ItemEnumerator::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IEnumIDList)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IEnumIDList*>(this);
    AddRef();
    return S_OK;
}

ULONG ItemEnumerator::AddRef()
{
    return ++references;
}

ULONG ItemEnumerator::Release()
{
    const ULONG left = --references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT ItemEnumerator::Next(ULONG count, PITEMID_CHILD* out, ULONG* fetched)
{
    // A caller that asks for several items needs fetched to learn how many came. For one item S_OK
    // or S_FALSE already says it.
    if (!out || (count > 1 && !fetched))
        return E_INVALIDARG;
    ULONG given = 0;
    // With 3 items left and count 5, three are given and the result is S_FALSE. A failed clone
    // ends the loop before next moves on, so that item is offered again. The clones belong to the
    // caller.
    for (; given < count && next < items.size(); ++given, ++next) {
        out[given] = ILClone(items[next].get());
        if (!out[given])
            break;
    }
    if (fetched)
        *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

HRESULT ItemEnumerator::Skip(ULONG count)
{
    // next never passes items.size(), so the subtraction cannot wrap. At position 3 of 5, Skip(4)
    // stops at 5 and returns S_FALSE.
    const size_t left = items.size() - next;
    next += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
}

HRESULT ItemEnumerator::Reset()
{
    next = 0;
    return S_OK;
}

HRESULT ItemEnumerator::Clone(IEnumIDList** copy)
{
    if (!copy)
        return E_POINTER;
    // The lists have a single owner, so each is cloned. The copy also takes over the position and
    // starts with one reference, the caller's.
    std::vector<OwnedItemIdList> copies;
    for (const OwnedItemIdList& item : items)
        copies.emplace_back(ILClone(item.get()));
    auto* clone = new ItemEnumerator(std::move(copies));
    clone->next = next;
    *copy = clone;
    return S_OK;
}

HRESULT BindClassFolder(const CLSID& clsid, LPCITEMIDLIST absolute, IShellFolder** folder)
{
    *folder = nullptr;
    ComPointer<IShellFolder> made;
    HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellFolder, made.Out());
    if (FAILED(result))
        return result;
    // A class must offer IPersistFolder, as it learns its place only through Initialize; without
    // it the call fails. The folder is handed out after that succeeds, and until then made
    // releases it on each early return.
    ComPointer<IPersistFolder> persist;
    result = made->QueryInterface(IID_IPersistFolder, persist.Out());
    if (SUCCEEDED(result)) {
        // An exception that leaves the extension's Initialize is turned into E_FAIL, so callers
        // see it as an ordinary failed bind.
        try {
            result = persist->Initialize(absolute);
        } catch (...) {
            result = E_FAIL;
        }
    }
    if (FAILED(result))
        return result;
    *folder = made.Detach();
    return S_OK;
}

void SplitFirstComponent(const std::wstring& name, std::wstring& first, std::wstring& rest)
{
    // "Work\a\b" splits into "Work" and "a\b", "D:\" into "D:" and an empty rest. Without a
    // backslash separator is npos and substr takes the whole name.
    const size_t separator = name.find(L'\\');
    first = name.substr(0, separator);
    rest = separator == std::wstring::npos ? std::wstring() : name.substr(separator + 1);
}
