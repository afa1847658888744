/*
 * Lists the contents of a namespace folder as shell item records. MakeNamespaceFolderEnum picks an
 * enumerator by the folder's level; the shared Next asks the derived NextItem for one record at a
 * time. The manifest is queried when a list is first needed and the result is kept in the folder's
 * Lists(), so enumerators of one folder share the data while each keeps its own positions. A
 * backup set is listed differently: CreateBackupSetEnum makes an enumerator that reads a
 * simple.map copy through its own stream, and its Reset must succeed before Next can work. Records
 * returned by Next belong to the caller.
 */
#include "shell/core/namespace_enumerators.h"

#include "platform/base/last_error.h"
#include "platform/com/com_object.h"
#include "platform/io/event.h"
#include "platform/io/wait_objects.h"
#include "runtime/results/result_codes.h"
#include "shell/core/namespace_item.h"
#include "shell/core/shell_module_references.h"
#include "shell/core/simple_map_copy.h"
#include "shell/core/simple_map_lines.h"
#include "stores/manifest/line_reader.h"

#include <cstring>

namespace {

// A PatchInfo or the PatchNumbers of a listed file.
template <typename Version>
NamespaceFileValues ValuesOf(const Version& info)
{
    // The values are passed by position, so their order must follow that of NamespaceFileValues.
    return {info.filesize, info.attribs, info.mtime, info.ctime, info.backuptime};
}

std::wstring AfterLastBackslash(const std::wstring& path)
{
    const std::size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

constexpr DWORD kCategoryWaitStep = 250;
constexpr DWORD kCategoryWaitLimit = 5000;

// False for a failed wait as well as for a timeout, so a loop that counts its steps still comes to
// an end.
bool WaitFor(HANDLE event, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &event, FALSE, milliseconds) == WAIT_OBJECT_0;
}

// The backup sets of the time root's simple.map, fetched (and restored
// when needed) within five seconds; none when that fails.
void LoadCategories(CNamespaceFolder& folder)
{
    const auto wait = std::make_shared<SimpleMapWaitRecord>();
    // Without both events the fetch could be neither awaited nor cancelled, so the sets are left
    // empty.
    if (!wait->cancelEvent || !wait->doneEvent)
        return;
    std::int64_t time = folder.MapBackupTime();
    wxString path = FetchSimpleMap(time, wxString(), folder.Manifest(), wait, GetShellPipeQueue(), true);
    DWORD waited = 0;
    while (!WaitFor(wait->doneEvent, kCategoryWaitStep)) {
        // Each timed-out wait adds 250 ms; the 20th brings the sum to 5000 and triggers the
        // cancel.
        waited += kCategoryWaitStep;
        if (waited >= kCategoryWaitLimit) {
            SetEvent(wait->cancelEvent);
            // Waits without a limit after the cancel, so the function does not return while the
            // fetch is still at work with the record.
            WaitFor(wait->doneEvent, INFINITE);
            return;
        }
    }
    // The result is read only after doneEvent is signalled; before that the fetch may not have set
    // it.
    if (wait->result != ResultCode::Ok)
        return;
    if (path.empty()) {
        // The copy was restored meanwhile: ask for its path, not for
        // another restore.
        SetEvent(wait->cancelEvent);
        path = FetchSimpleMap(time, wxString(), folder.Manifest(), nullptr, nullptr, false);
        if (path.empty())
            return;
    }
    ReadSimpleMapCategories(path, folder.Lists().categories);
}

// The time root's lists: its drives and server roots and, in the
// configuration utility, the backup sets of its backup.
HRESULT LoadTimeRootLists(CNamespaceFolder& folder)
{
    auto& roots = folder.Lists().roots;
    roots.emplace();
    // The categories have no "not loaded" state of their own: they are filled together with the
    // roots, and whether the roots are set decides if either is loaded.
    folder.Lists().categories.clear();
    if (!folder.Manifest() || !folder.Manifest()->GetRoots(*roots, folder.BackupTime()))
        return E_FAIL;
    // LoadCategories returns no result: if the map cannot be had, the drives and server roots are
    // still listed, without backup sets.
    if (HostProgramName == L"conf.exe")
        LoadCategories(folder);
    return S_OK;
}

// Common part of the enumerators that work from the folder's lists. Derived classes supply
// NextItem, which makes one record and moves a position, and CreateCopy for Clone. The reference
// on the folder is held for the enumerator's whole life because the lists live in the folder.
class CNamespaceFolderEnum : public ComObject<IEnumIDList, IID_IEnumIDList> {
public:
    CNamespaceFolderEnum(CNamespaceFolder* folder, SHCONTF flags) : folder(folder), flags(flags) { folder->AddRef(); }
    virtual ~CNamespaceFolderEnum() { folder->Release(); }

    HRESULT Next(ULONG count, PITEMID_CHILD* items, ULONG* fetched) override
    {
        // Cleared first so that the error returns below report zero records.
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
                    // After an error the caller gets no records, so those already made are freed
                    // here. The positions are not moved back.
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
        // A short batch is still S_OK: asking for 10 with 3 left gives S_OK and 3, and the next
        // call gives S_FALSE and 0.
        return made > 0 ? S_OK : S_FALSE;
    }

    // Only NextItem knows how to step, so each record is made and freed again. Reaching the end
    // early also returns S_OK.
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

    // Rewinds the positions only; the folder's lists stay loaded, so a second pass does not query
    // the manifest again.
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
        // The constructor starts at zero; copying both positions lets the clone go on from the
        // same record, independently of this enumerator.
        clone->position = position;
        clone->secondPosition = secondPosition;
        return S_OK;
    }

protected:
    virtual CNamespaceFolderEnum* CreateCopy() = 0;
    // One record: S_OK with it, S_FALSE at the end, or an error.
    virtual HRESULT NextItem(LPITEMIDLIST& item) = 0;

    // Turns a null record from the item makers into E_OUTOFMEMORY. The caller's position has
    // already moved past the entry by then.
    static HRESULT Made(LPITEMIDLIST made, LPITEMIDLIST& item)
    {
        item = made;
        return made ? S_OK : E_OUTOFMEMORY;
    }

    std::uint32_t position = 0;
    // Index into the second list, for folders that show two: backup sets after the roots, or files
    // after the subfolders.
    std::uint32_t secondPosition = 0;
    CNamespaceFolder* const folder;
    const SHCONTF flags;

};

// Lists the backup times, one folder record each; a caller that does not ask for folders gets the
// end at once.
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
        // An unset list means "not loaded", an empty one "loaded, with nothing in it". A failed
        // query unsets it again, so the next call retries instead of showing an empty folder.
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

// Lists a time root: first its drives and server roots, then any backup sets, both as folders.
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
        // Walks from the start on each call, so the sets come in the container's own order; the
        // size test above keeps the walk short of the end.
        const auto& [id, category] = *std::next(categories.begin(), secondPosition++);
        return Made(MakeCategoryItem(std::int32_t(id), category.flags, category.name.ToStdWstring()), item);
    }
};

// Lists the subfolders and then the files of a folder, each only if the flags ask for it. The file
// list is not loaded until the subfolders are used up.
class CNamespaceFolderEnumFolder : public CNamespaceFolderEnum {
public:
    using CNamespaceFolderEnum::CNamespaceFolderEnum;

    // Moves the positions without making records.
    HRESULT Skip(ULONG count) override
    {
        // Follows the same order as NextItem and must stay in step with it. With 3 subfolders, 5
        // files and both flags set, Skip(4) leaves position at 3 and secondPosition at 1.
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
        return Made(MakeFileItem(NamespaceItemKind::File, ValuesOf(file.info), file.name), item);
    }

private:
    // Loads the names once per folder; on failure, or without a manifest, the list is unset again
    // so that a later call can retry.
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

// Lists the versions of one file; the folder's path is the path of that file.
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
        // Without a manifest the list is set but empty, so the caller sees the end and not an
        // error.
        if (!versions)
            versions = folder->Manifest() ? folder->Manifest()->GetPatchLines(folder->Path()) : std::vector<PatchInfo>{};
        // A deletion marker is no version to show.
        while (position < versions->size() && (*versions)[position].filesize == -1)
            ++position;
        // Tested after the markers are passed, because a list that ends in markers has no record
        // left. With sizes 100, -1 and 200, the second call moves position from 1 to 2 and returns
        // the last version.
        if (position >= versions->size())
            return S_FALSE;
        return Made(MakeFileItem(NamespaceItemKind::FileVersion, ValuesOf((*versions)[position++]), FileName()), item);
    }

private:
    std::wstring FileName() const
    {
        LPCITEMIDLIST absolute = folder->Absolute();
        // The last id of the folder's absolute list is the file itself. With an empty list the
        // name is cut from the path: "C:\a\b.txt" gives "b.txt".
        if (ILIsEmpty(absolute))
            return AfterLastBackslash(folder->Path());
        return GetNamespaceItemName(ILFindLastID(absolute));
    }
};

// The files of one backup set, read line by line from the FILES section of
// a simple.map copy; only files listed under the set are looked up.
class CNamespaceFolderEnumBackupSet : public ComObject<IEnumIDList, IID_IEnumIDList> {
public:
    CNamespaceFolderEnumBackupSet(const wxString& path, std::int64_t category, std::int64_t backupTime,
                                  SqliteManifest* manifest)
        : path(path), category(category), backupTime(backupTime), manifest(manifest)
    {
        // The manifest must not be null here; CreateBackupSetEnum checks it before constructing.
        manifest->AddRef();
    }
    virtual ~CNamespaceFolderEnumBackupSet()
    {
        // The reader goes before the stream it was built on.
        reader.reset();
        stream.reset();
        manifest->Release();
    }

    HRESULT Next(ULONG count, PITEMID_CHILD* items, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        // No reader means that Reset has not succeeded yet.
        if (!reader)
            return E_FAIL;
        ULONG made = 0;
        std::size_t length = 0;
        while (made < count) {
            const char* line = reader->ReadLine(length);
            // A null line means either the end or a line over the limit; the second is an error
            // and must be told apart before the loop is left.
            if (!line && reader->LineTooLong()) {
                FreeItems(items, made);
                return E_FAIL;
            }
            if (!line)
                break;
            wxString file;
            bool listed = false;
            if (!ParseSimpleMapFileLine(line, length, category, file, listed)) {
                FreeItems(items, made);
                return E_FAIL;
            }
            if (!listed)
                continue;
            // Lines of other sets, and files for which the manifest gives no version at this
            // backup time, do not count towards the batch. One call may therefore read many more
            // lines than the records it returns.
            const std::unique_ptr<PatchInfo> info = manifest->GetPatchInfo(file, backupTime);
            if (!info)
                continue;
            // Skip passes no array; the file is then counted without making a record.
            if (items) {
                LPITEMIDLIST item = MakeFileItem(NamespaceItemKind::FileVersion, ValuesOf(*info), file.ToStdWstring());
                if (!item) {
                    FreeItems(items, made);
                    return E_OUTOFMEMORY;
                }
                items[made] = item;
            }
            ++made;
        }
        if (fetched)
            *fetched = made;
        return made > 0 ? S_OK : S_FALSE;
    }

    // Parses and looks up the same lines as Next, so exactly the files Next would have returned
    // are passed over; S_FALSE when none was left.
    HRESULT Skip(ULONG count) override { return Next(count, nullptr, nullptr); }

    HRESULT Reset() override
    {
        // The reader holds bytes buffered from the old position, so it is dropped before the
        // stream moves. If a step below fails, Next then returns E_FAIL.
        reader.reset();
        if (!stream) {
            stream = OpenSimpleMapCopy(path);
            if (!stream)
                return HRESULT_FROM_WIN32(GetLastError());
        } else if (stream->SeekI(0) == wxInvalidOffset) {
            return E_FAIL;
        }
        return StartReader(true);
    }

    HRESULT Clone(IEnumIDList** copy) override
    {
        if (!copy)
            return E_POINTER;
        // The clone opens its own stream, so reading from one does not move the other. If this
        // enumerator has no reader, the clone is left unstarted too.
        auto* clone = new CNamespaceFolderEnumBackupSet(path, category, backupTime, manifest);
        *copy = nullptr;
        if (reader) {
            const HRESULT result = clone->Reset();
            // The stream is ahead of the lines handed out by what the reader still buffers: at
            // offset 65536 with 1536 bytes pending, the next unread line starts at 64000.
            const wxFileOffset next = stream->TellI() - wxFileOffset(reader->PendingBytes());
            if (FAILED(result) || clone->stream->SeekI(next) == wxInvalidOffset) {
                clone->Release();
                return FAILED(result) ? result : E_FAIL;
            }
            // Replaces the reader made by Reset, whose buffer belongs to the old position. The
            // search for "FILES" is left out because the position is already beyond that line.
            clone->StartReader(false);
        }
        *copy = clone;
        return S_OK;
    }

private:
    static void FreeItems(PITEMID_CHILD* items, ULONG count)
    {
        for (ULONG index = 0; items && index < count; ++index)
            ILFree(items[index]);
    }

    // A new reader at the stream's position; toFiles: passes the lines up
    // to "FILES".
    HRESULT StartReader(bool toFiles)
    {
        try {
            // An allocation failure is turned into an HRESULT here, so the exception does not
            // leave through the COM methods that call this.
            reader = std::make_unique<LineReader>(*stream, kSimpleMapMaxLine);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        std::size_t length = 0;
        for (const char* line; toFiles && (line = reader->ReadLine(length));) {
            // The length is compared first, so memcmp does not read past a shorter line and a
            // longer one that starts with "FILES" does not match. The next read then gives the
            // first file line.
            if (length == 5 && std::memcmp(line, "FILES", 5) == 0)
                break;
        }
        return S_OK;
    }

    const wxString path;
    const std::int64_t category;
    const std::int64_t backupTime;
    std::unique_ptr<wxWin32InputStream> stream;
    std::unique_ptr<LineReader> reader;
    SqliteManifest* const manifest;
};

} // namespace

HRESULT CreateBackupSetEnum(const wxString& path, std::int64_t category, std::int64_t backupTime,
                            SqliteManifest* manifest, IEnumIDList** items)
{
    *items = nullptr;
    if (!manifest)
        return E_FAIL;
    auto* enumerator = new CNamespaceFolderEnumBackupSet(path, category, backupTime, manifest);
    // Opens the copy and moves to its file list, so the caller receives an enumerator ready for
    // Next. On failure the reference is released and the output stays null.
    const HRESULT result = enumerator->Reset();
    if (FAILED(result)) {
        enumerator->Release();
        return result;
    }
    *items = enumerator;
    return S_OK;
}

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
        // Other levels have no enumerator here, so callers must expect null; the files of a backup
        // set come from CreateBackupSetEnum, which needs the path of the map copy.
        return nullptr;
    }
}
