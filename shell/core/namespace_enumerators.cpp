#include "shell/core/namespace_enumerators.h"

#include "shell/core/namespace_item.h"

namespace {

NamespaceFileValues ValuesOf(const PatchInfo& info)
{
    return {info.filesize, info.attribs, info.mtime, info.ctime, info.backuptime};
}

std::wstring AfterLastBackslash(const std::wstring& path)
{
    const std::size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The time root's lists: its drives and server roots.
HRESULT LoadTimeRootLists(CNamespaceFolder& folder)
{
    auto& roots = folder.Lists().roots;
    roots.emplace();
    folder.Lists().categories.clear();
    if (!folder.Manifest() || !folder.Manifest()->GetRoots(*roots, folder.BackupTime()))
        return E_FAIL;
    return S_OK;
}

class CNamespaceFolderEnum : public IEnumIDList {
public:
    CNamespaceFolderEnum(CNamespaceFolder* folder, SHCONTF flags) : folder(folder), flags(flags) { folder->AddRef(); }
    virtual ~CNamespaceFolderEnum() { folder->Release(); }

    HRESULT QueryInterface(REFIID riid, void** object) override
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
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT Next(ULONG count, PITEMID_CHILD* items, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (!items && count)
            return E_INVALIDARG;
        ULONG made = 0;
        while (made < count) {
            LPITEMIDLIST item = nullptr;
            const HRESULT result = NextItem(item);
            if (result != S_OK) {
                if (FAILED(result)) {
                    for (ULONG index = 0; index < made; ++index)
                        ILFree(items[index]);
                    return result;
                }
                break;
            }
            items[made++] = item;
        }
        if (fetched)
            *fetched = made;
        return made > 0 ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override
    {
        for (ULONG index = 0; index < count; ++index) {
            LPITEMIDLIST item = nullptr;
            const HRESULT result = NextItem(item);
            if (result != S_OK)
                return FAILED(result) ? result : S_OK;
            ILFree(item);
        }
        return S_OK;
    }

    HRESULT Reset() override
    {
        position = 0;
        secondPosition = 0;
        return S_OK;
    }

    HRESULT Clone(IEnumIDList** copy) override
    {
        if (!copy)
            return E_POINTER;
        CNamespaceFolderEnum* clone = CreateCopy();
        *copy = clone;
        if (!clone)
            return E_OUTOFMEMORY;
        clone->position = position;
        clone->secondPosition = secondPosition;
        return S_OK;
    }

protected:
    virtual CNamespaceFolderEnum* CreateCopy() = 0;
    // One record: S_OK with it, S_FALSE at the end, or an error.
    virtual HRESULT NextItem(LPITEMIDLIST& item) = 0;

    static HRESULT Made(LPITEMIDLIST made, LPITEMIDLIST& item)
    {
        item = made;
        return made ? S_OK : E_OUTOFMEMORY;
    }

    std::uint32_t position = 0;
    std::uint32_t secondPosition = 0;
    CNamespaceFolder* const folder;
    const SHCONTF flags;

private:
    std::atomic<ULONG> references{1};
};

class CNamespaceFolderEnumMachineRoot : public CNamespaceFolderEnum {
public:
    using CNamespaceFolderEnum::CNamespaceFolderEnum;

protected:
    CNamespaceFolderEnum* CreateCopy() override { return new CNamespaceFolderEnumMachineRoot(folder, flags); }

    HRESULT NextItem(LPITEMIDLIST& item) override
    {
        if (!(flags & SHCONTF_FOLDERS))
            return S_FALSE;
        auto& times = folder->Lists().backupTimes;
        if (!times) {
            times.emplace();
            if (!folder->Manifest() || !folder->Manifest()->GetBackupTimes(*times)) {
                times.reset();
                return E_FAIL;
            }
        }
        if (position >= times->size())
            return S_FALSE;
        return Made(MakeBackupTimeItem((*times)[position++]), item);
    }
};

class CNamespaceFolderEnumFSRoot : public CNamespaceFolderEnum {
public:
    using CNamespaceFolderEnum::CNamespaceFolderEnum;

protected:
    CNamespaceFolderEnum* CreateCopy() override { return new CNamespaceFolderEnumFSRoot(folder, flags); }

    HRESULT NextItem(LPITEMIDLIST& item) override
    {
        if (!(flags & SHCONTF_FOLDERS))
            return S_FALSE;
        if (!folder->Lists().roots) {
            const HRESULT result = LoadTimeRootLists(*folder);
            if (FAILED(result))
                return result;
        }
        const auto& roots = *folder->Lists().roots;
        if (position < roots.size())
            return Made(MakeFolderItem(roots[position++].ToStdWstring()), item);
        const auto& categories = folder->Lists().categories;
        if (secondPosition >= categories.size())
            return S_FALSE;
        const SimpleMapCategory& category = std::next(categories.begin(), secondPosition++)->second;
        return Made(MakeCategoryItem(category.id, category.flags, category.name), item);
    }
};

class CNamespaceFolderEnumFolder : public CNamespaceFolderEnum {
public:
    using CNamespaceFolderEnum::CNamespaceFolderEnum;

    // Moves the positions without making records.
    HRESULT Skip(ULONG count) override
    {
        for (; count > 0; --count) {
            HRESULT result = S_OK;
            bool inFolders = false;
            bool inFiles = false;
            if (flags & SHCONTF_FOLDERS) {
                result = LoadSubFolders();
                inFolders = SUCCEEDED(result) && position < folder->Lists().subFolders->size();
            }
            if (SUCCEEDED(result) && !inFolders && (flags & SHCONTF_NONFOLDERS)) {
                result = LoadFiles();
                inFiles = SUCCEEDED(result) && secondPosition < folder->Lists().files->size();
            }
            if (FAILED(result))
                return result;
            if (inFolders)
                ++position;
            else if (inFiles)
                ++secondPosition;
            else
                break;
        }
        return S_OK;
    }

protected:
    CNamespaceFolderEnum* CreateCopy() override { return new CNamespaceFolderEnumFolder(folder, flags); }

    HRESULT NextItem(LPITEMIDLIST& item) override
    {
        if (flags & SHCONTF_FOLDERS) {
            if (const HRESULT result = LoadSubFolders(); FAILED(result))
                return result;
            const auto& names = *folder->Lists().subFolders;
            if (position < names.size())
                return Made(MakeFolderItem(names[position++].ToStdWstring()), item);
        }
        if (!(flags & SHCONTF_NONFOLDERS))
            return S_FALSE;
        if (const HRESULT result = LoadFiles(); FAILED(result))
            return result;
        const auto& files = *folder->Lists().files;
        if (secondPosition >= files.size())
            return S_FALSE;
        const ManifestFileEntry& file = files[secondPosition++];
        return Made(MakeFileItem(NamespaceItemKind::File, ValuesOf(file.info), file.name.ToStdWstring()), item);
    }

private:
    HRESULT LoadSubFolders()
    {
        auto& names = folder->Lists().subFolders;
        if (names)
            return S_OK;
        names.emplace();
        if (!folder->Manifest() || !folder->Manifest()->GetFolderChildren(folder->Path(), *names, folder->BackupTime())) {
            names.reset();
            return E_FAIL;
        }
        return S_OK;
    }

    HRESULT LoadFiles()
    {
        auto& files = folder->Lists().files;
        if (files)
            return S_OK;
        files.emplace();
        if (!folder->Manifest() || !folder->Manifest()->GetFileChildren(folder->Path(), *files, folder->BackupTime())) {
            files.reset();
            return E_FAIL;
        }
        return S_OK;
    }
};

class CNamespaceFolderEnumFile : public CNamespaceFolderEnum {
public:
    using CNamespaceFolderEnum::CNamespaceFolderEnum;

protected:
    CNamespaceFolderEnum* CreateCopy() override { return new CNamespaceFolderEnumFile(folder, flags); }

    HRESULT NextItem(LPITEMIDLIST& item) override
    {
        if (!(flags & SHCONTF_NONFOLDERS))
            return S_FALSE;
        auto& versions = folder->Lists().versions;
        if (!versions)
            versions = folder->Manifest() ? folder->Manifest()->GetPatchLines(folder->Path()) : std::vector<PatchInfo>{};
        // A deletion marker is no version to show.
        while (position < versions->size() && (*versions)[position].filesize == -1)
            ++position;
        if (position >= versions->size())
            return S_FALSE;
        return Made(MakeFileItem(NamespaceItemKind::FileVersion, ValuesOf((*versions)[position++]), FileName()), item);
    }

private:
    std::wstring FileName() const
    {
        LPCITEMIDLIST absolute = folder->Absolute();
        if (ILIsEmpty(absolute))
            return AfterLastBackslash(folder->Path());
        return GetNamespaceItemName(ILFindLastID(absolute));
    }
};

} // namespace

IEnumIDList* MakeNamespaceFolderEnum(CNamespaceFolder* folder, SHCONTF flags)
{
    switch (folder->Level()) {
    case NamespaceLevelMachine:
        return new CNamespaceFolderEnumMachineRoot(folder, flags);
    case NamespaceLevelBackupTime:
        return new CNamespaceFolderEnumFSRoot(folder, flags);
    case NamespaceLevelFolder:
        return new CNamespaceFolderEnumFolder(folder, flags);
    case NamespaceLevelFile:
        return new CNamespaceFolderEnumFile(folder, flags);
    default:
        return nullptr;
    }
}
