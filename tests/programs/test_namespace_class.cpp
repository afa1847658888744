// A namespace class for tests of the shell's loader and junctions: a folder
// that lists "alpha" (a folder, itself empty) and "beta" (a file), with ids
// of its own (0x77 and the UTF-8 name). The module can be unloaded when no
// object of it lives and no lock holds it.
#include "platform/shell/item_id_list.h"

#include "platform/drives/name_encoding.h"

#include <atomic>
#include <string>
#include <vector>

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

// {6B3F2A10-4C5D-4E6F-8A9B-0C1D2E3F4A5B}
constexpr CLSID TestClass{0x6B3F2A10, 0x4C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};
// First byte of each id this folder makes, put before the UTF-8 name, so that NameOf can tell its
// own ids from others.
constexpr char ItemKind = 0x77;

// Objects of the three classes below that are alive, counted by their Counted base;
// DllCanUnloadNow reads it together with locks.
std::atomic<long> liveObjects{0};
std::atomic<long> locks{0};

// Turns an id back into its name: the bytes 0x77 'b' 'e' 't' 'a' give "beta". An id with another
// first byte, or with nothing after it, gives an empty string, which callers take as "not an item
// of this folder".
std::string NameOf(LPCITEMIDLIST item)
{
    const std::string_view bytes = ItemIdBytes(item);
    return bytes.size() > 1 && bytes[0] == ItemKind ? std::string(bytes.substr(1)) : std::string();
}

// Ties an object's lifetime to liveObjects and holds its reference count. The count starts at 1,
// so whoever creates an object owns one reference and must release it or pass it on.
class Counted {
public:
    Counted() { ++liveObjects; }
    virtual ~Counted() { --liveObjects; }

protected:
    std::atomic<ULONG> references{1};
};

// Walks its own list of names, with next as the cursor; ids are made only when Next hands them
// out.
class Enumerator : public IEnumIDList, Counted {
public:
    explicit Enumerator(std::vector<std::string> names) : names(std::move(names)) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IEnumIDList))
            return E_NOINTERFACE;
        *object = static_cast<IEnumIDList*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        // The new count is kept in a local because the members are gone after the delete.
        const ULONG left = --references;
        if (!left)
            delete this;
        return left;
    }
    HRESULT Next(ULONG count, PITEMID_CHILD* items, ULONG* fetched) override
    {
        // Stops at count or at the end of the names, whichever comes first. With two names and a
        // count of 3 it gives two items and returns S_FALSE; a further call gives none.
        ULONG given = 0;
        for (; given < count && next < names.size(); ++given)
            items[given] = MakeItemId(std::string(1, ItemKind) + names[next++]);
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override
    {
        next = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumIDList**) override { return E_NOTIMPL; }

private:
    std::vector<std::string> names;
    size_t next = 0;
};

// Both interface bases derive from IUnknown; the single AddRef and Release here override both, so
// a pointer to either one keeps the same object alive through one count.
class TestFolder : public IShellFolder2, public IPersistFolder2, Counted {
public:
    explicit TestFolder(bool top) : top(top) {}
    ~TestFolder() override { ILFree(place); }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // The two bases lie at different addresses, so each id must get the cast to its own base.
        // IUnknown takes the IShellFolder2 branch every time, which keeps COM's rule that an
        // object has one identity pointer.
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IShellFolder) ||
            IsEqualGUID(riid, IID_IShellFolder2))
            *object = static_cast<IShellFolder2*>(this);
        else if (IsEqualGUID(riid, IID_IPersist) || IsEqualGUID(riid, IID_IPersistFolder) ||
                 IsEqualGUID(riid, IID_IPersistFolder2))
            *object = static_cast<IPersistFolder2*>(this);
        else
            return *object = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        const ULONG left = --references;
        if (!left)
            delete this;
        return left;
    }

    HRESULT ParseDisplayName(HWND, IBindCtx*, const wchar_t* name, ULONG*, PIDLIST_ABSOLUTE* item,
                             ULONG*) override
    {
        // Names match exactly, case included, and only in the top folder: "Alpha" is refused, and
        // so is any name in the empty child.
        const std::string text = ToUtf8(name);
        if (!top || (text != "alpha" && text != "beta"))
            return E_INVALIDARG;
        *item = MakeItemId(std::string(1, ItemKind) + text);
        return S_OK;
    }
    HRESULT EnumObjects(HWND, SHCONTF flags, IEnumIDList** items) override
    {
        // An enumerator is returned even when no name fits the flags or the folder is the child;
        // its first Next then reports the end. The caller takes over the reference it was created
        // with.
        std::vector<std::string> names;
        if (top && (flags & SHCONTF_FOLDERS))
            names.push_back("alpha");
        if (top && (flags & SHCONTF_NONFOLDERS))
            names.push_back("beta");
        *items = new Enumerator(std::move(names));
        return S_OK;
    }
    HRESULT BindToObject(LPCITEMIDLIST item, IBindCtx*, REFIID riid, void** object) override
    {
        // Only "alpha" can be opened. Its folder is made with top false, so it lists and parses
        // nothing.
        if (NameOf(item) != "alpha")
            return E_INVALIDARG;
        auto* child = new TestFolder(false);
        // On success the count goes 1, 2, 1 and the caller holds the last reference; when riid is
        // refused, the Release takes it from 1 to 0 and deletes the child.
        const HRESULT result = child->QueryInterface(riid, object);
        child->Release();
        return result;
    }
    HRESULT BindToStorage(LPCITEMIDLIST, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT CompareIDs(std::intptr_t, LPCITEMIDLIST first, LPCITEMIDLIST second) override
    {
        // The order is in the low 16 bits, read as a signed short: "alpha" before "beta" gives
        // 0xFFFF, that is -1, and the reverse gives 1. The high bit stays clear, so the HRESULT
        // still counts as success.
        return NameOf(first) == NameOf(second) ? 0 : NameOf(first) < NameOf(second) ? 0xFFFF : 1;
    }
    HRESULT CreateViewObject(HWND, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetAttributesOf(unsigned count, LPCITEMIDLIST* items, SFGAOF* attributes) override
    {
        // Starts with all bits and keeps those that every item shares, then narrows the caller's
        // request to them. "alpha" with "beta" leaves nothing, as folder and stream are different
        // bits; with no items the request comes back unchanged.
        SFGAOF common = ~SFGAOF(0);
        for (unsigned i = 0; i < count; ++i)
            common &= NameOf(items[i]) == "alpha" ? SFGAO_FOLDER : SFGAO_STREAM;
        *attributes &= common;
        return S_OK;
    }
    HRESULT GetUIObjectOf(HWND, unsigned, LPCITEMIDLIST*, REFIID, unsigned*, void**) override { return E_NOTIMPL; }
    HRESULT GetDisplayNameOf(LPCITEMIDLIST item, SHGDNF flags, STRRET* name) override
    {
        const std::string text = NameOf(item);
        if (text.empty())
            return E_INVALIDARG;
        // For parsing, the name is "::", the class id in braces, a backslash and the item name;
        // otherwise it is the bare "alpha" or "beta".
        return SetStrRet(name, (flags & SHGDN_FORPARSING) ? L"::" + GuidToBracedString(TestClass) + L"\\" + FromUtf8(text)
                                                          : FromUtf8(text));
    }
    HRESULT SetNameOf(HWND, LPCITEMIDLIST, const wchar_t*, SHGDNF, PITEMID_CHILD*) override { return E_NOTIMPL; }
    HRESULT GetDefaultSearchGUID(GUID*) override { return E_NOTIMPL; }
    HRESULT EnumSearches(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetDefaultColumn(DWORD, ULONG*, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetDefaultColumnState(unsigned, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetDetailsEx(LPCITEMIDLIST, const SHCOLUMNID*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetDetailsOf(LPCITEMIDLIST, unsigned, SHELLDETAILS*) override { return E_NOTIMPL; }
    HRESULT MapColumnToSCID(unsigned, SHCOLUMNID*) override { return E_NOTIMPL; }
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = TestClass;
        return S_OK;
    }
    HRESULT Initialize(PCIDLIST_ABSOLUTE folder) override
    {
        // The folder keeps its own copy of the list, and a repeated call replaces the earlier one.
        ILFree(place);
        place = ILClone(folder);
        return S_OK;
    }
    // Hands out a fresh copy for the caller to free, so place stays owned by the folder alone.
    HRESULT GetCurFolder(PIDLIST_ABSOLUTE* folder) override
    {
        *folder = ILClone(place);
        return *folder ? S_OK : E_FAIL;
    }

private:
    // True for the folder the factory makes, false for the one bound from "alpha"; this is what
    // ends the tree after one level.
    const bool top;
    LPITEMIDLIST place = nullptr;
};

class Factory : public IClassFactory, Counted {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory))
            return *object = nullptr, E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        const ULONG left = --references;
        if (!left)
            delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        // Aggregation is refused, since TestFolder has no way to forward its IUnknown to an outer
        // object.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* folder = new TestFolder(true);
        const HRESULT result = folder->QueryInterface(riid, object);
        folder->Release();
        return result;
    }
    HRESULT LockServer(BOOL lock) override
    {
        // Lock and unlock calls must balance: any value but zero, even a negative one, keeps
        // DllCanUnloadNow at S_FALSE.
        locks += lock ? 1 : -1;
        return S_OK;
    }
};

} // namespace

EXPORTED HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    *object = nullptr;
    if (!IsEqualGUID(clsid, TestClass))
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory;
    // The factory counts as a live object, so the module stays in use for as long as the caller
    // holds it.
    const HRESULT result = factory->QueryInterface(riid, object);
    factory->Release();
    return result;
}

EXPORTED HRESULT DllCanUnloadNow()
{
    return liveObjects == 0 && locks == 0 ? S_OK : S_FALSE;
}
