// What the stand-in's folders (desktop, My Computer, file-system folders)
// share: reference counting, interface look-up, the folder's own absolute
// id, binding and parsing through several ids at once, and names asked of
// an item below a child. A folder answers for its own children; the rest
// goes to the child folder it binds. Internal to platform/shell.
#pragma once

#include "platform/com/com_pointer.h"
#include "platform/shell/item_id_list.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class ShellFolderBase : public IShellFolder2, public IPersistFolder2 {
public:
    explicit ShellFolderBase(LPCITEMIDLIST absolute) : absolute(ILClone(absolute)) {}
    virtual ~ShellFolderBase() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT ParseDisplayName(HWND window, IBindCtx* context, const wchar_t* displayName, ULONG* eaten,
                             PIDLIST_ABSOLUTE* item, ULONG* attributes) override;
    HRESULT BindToObject(LPCITEMIDLIST item, IBindCtx* context, REFIID riid, void** object) override;
    HRESULT BindToStorage(LPCITEMIDLIST, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT CompareIDs(std::intptr_t column, LPCITEMIDLIST first, LPCITEMIDLIST second) override;
    HRESULT CreateViewObject(HWND, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetAttributesOf(unsigned count, LPCITEMIDLIST* items, SFGAOF* attributes) override;
    HRESULT GetUIObjectOf(HWND, unsigned, LPCITEMIDLIST*, REFIID, unsigned*, void**) override { return E_NOTIMPL; }
    HRESULT GetDisplayNameOf(LPCITEMIDLIST item, SHGDNF flags, STRRET* name) override;
    HRESULT SetNameOf(HWND, LPCITEMIDLIST, const wchar_t*, SHGDNF, PITEMID_CHILD*) override { return E_NOTIMPL; }

    HRESULT GetDefaultSearchGUID(GUID*) override { return E_NOTIMPL; }
    HRESULT EnumSearches(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetDefaultColumn(DWORD, ULONG*, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetDefaultColumnState(unsigned, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetDetailsEx(LPCITEMIDLIST, const SHCOLUMNID*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetDetailsOf(LPCITEMIDLIST, unsigned, SHELLDETAILS*) override { return E_NOTIMPL; }
    HRESULT MapColumnToSCID(unsigned, SHCOLUMNID*) override { return E_NOTIMPL; }

    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT Initialize(PCIDLIST_ABSOLUTE folder) override;
    HRESULT GetCurFolder(PIDLIST_ABSOLUTE* folder) override;

protected:
    // The folder of one child id (a single id); E_INVALIDARG for an item
    // that is no folder.
    virtual HRESULT BindChild(LPCITEMIDLIST child, IShellFolder** folder) = 0;
    // The first component of name as a child id, and what is left after
    // its backslash. HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for none.
    virtual HRESULT ParseChild(const std::wstring& name, OwnedItemIdList& child, std::wstring& rest) = 0;
    virtual HRESULT ChildName(LPCITEMIDLIST child, SHGDNF flags, std::wstring& name) = 0;
    // The child's attributes; only those in mask need be right.
    virtual SFGAOF ChildAttributes(LPCITEMIDLIST child, SFGAOF mask) = 0;

    // The absolute id of a child of this folder; null without memory.
    OwnedItemIdList ChildAbsolute(LPCITEMIDLIST child) const;
    // The folder of a child that is a class item (the class's namespace) or
    // a root item (the file-system folder at its path), as the desktop and
    // My Computer hold them; E_INVALIDARG for any other.
    HRESULT BindClassOrRootChild(LPCITEMIDLIST child, IShellFolder** folder) const;

    OwnedItemIdList absolute;

private:
    std::atomic<ULONG> references{1};
};

// Enumerates a list of child ids made in advance.
class ItemEnumerator : public IEnumIDList {
public:
    explicit ItemEnumerator(std::vector<OwnedItemIdList> items) : items(std::move(items)) {}
    virtual ~ItemEnumerator() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Next(ULONG count, PITEMID_CHILD* items, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumIDList** copy) override;

private:
    std::vector<OwnedItemIdList> items;
    size_t next = 0;
    std::atomic<ULONG> references{1};
};

// A folder of a class (an extension's namespace), made from its registered
// server and told its place; what CoCreateInstance answers otherwise.
HRESULT BindClassFolder(const CLSID& clsid, LPCITEMIDLIST absolute, IShellFolder** folder);

// The first component of a name and what follows its backslash.
void SplitFirstComponent(const std::wstring& name, std::wstring& first, std::wstring& rest);
