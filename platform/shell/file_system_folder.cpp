/*
 * Implements shell folders over directories on disk. Find data and attribute records are turned
 * into a common FileItem, which is stored in the child's item list, so that names, details and
 * most attributes are answered later without going back to the disk. Binding a subdirectory
 * creates another folder of the same kind, unless its name marks it as a junction to a namespace
 * extension that can be bound.
 */
#include "platform/shell/shell_folder_base.h"
#include "platform/shell/shell_folders.h"

#include "platform/base/last_error.h"
#include "platform/com/class_loader.h"
#include "platform/files/files.h"

#include <wx/string.h>

namespace {

bool IsDotName(const wchar_t* name)
{
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// Find data and attribute records share these fields.
template <typename Record>
FileItem ItemFromRecord(const Record& data, std::wstring name)
{
    FileItem item;
    item.folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    item.attributes = data.dwFileAttributes;
    // Joins the two halves of the size: a high part of 1 and a low part of 5 give 4294967301.
    // Folders report 0.
    item.size = item.folder ? 0 : (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    item.writeTime = data.ftLastWriteTime;
    item.name = std::move(name);
    return item;
}

// Takes the folder without a trailing backslash and stops at the first real subdirectory. A folder
// that cannot be searched counts as having none.
bool HasSubfolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    do {
        // The "." and ".." entries are directories as well; counting them would make an empty
        // folder look expandable.
        found = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsDotName(data.cFileName);
    } while (!found && FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

class FileSystemFolder : public ShellFolderBase {
public:
    FileSystemFolder(LPCITEMIDLIST absolute, std::wstring path) : ShellFolderBase(absolute), path(std::move(path)) {}

    HRESULT EnumObjects(HWND, SHCONTF flags, IEnumIDList** items) override
    {
        if (!items)
            return E_POINTER;
        *items = nullptr;
        std::vector<OwnedItemIdList> children;
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW((path + L"*").c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) {
            // The error is read at once, before another call can replace it. Finding no file means
            // an empty folder and gives an empty enumerator, while other errors are returned.
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND)
                return HRESULT_FROM_WIN32(error);
        } else {
            do {
                // In this do-while loop, continue still evaluates the condition, so a skipped
                // entry moves the search on to the next one.
                if (IsDotName(data.cFileName))
                    continue;
                const FileItem item = ItemFromRecord(data, data.cFileName);
                if (!(flags & (item.folder ? SHCONTF_FOLDERS : SHCONTF_NONFOLDERS)))
                    continue;
                if ((item.attributes & FILE_ATTRIBUTE_HIDDEN) && !(flags & SHCONTF_INCLUDEHIDDEN))
                    continue;
                children.emplace_back(MakeFileItem(item));
            } while (FindNextFileW(search, &data));
            FindClose(search);
        }
        *items = new ItemEnumerator(std::move(children));
        return S_OK;
    }

    // Answers the size and write time columns from the item alone. A folder's size succeeds with
    // VT_EMPTY, which tells "no value" apart from a column that is not supported.
    HRESULT GetDetailsEx(LPCITEMIDLIST item, const SHCOLUMNID* column, VARIANT* value) override
    {
        if (!column || !value)
            return E_INVALIDARG;
        value->vt = VT_EMPTY;
        const auto file = ReadFileItem(item);
        if (!file || !IsEqualGUID(column->fmtid, FMTID_Storage))
            return E_INVALIDARG;
        if (column->pid == PID_STG_SIZE) {
            if (!file->folder) {
                value->vt = VT_UI8;
                value->ullVal = file->size;
            }
            return S_OK;
        }
        if (column->pid == PID_STG_WRITETIME) {
            value->vt = VT_FILETIME;
            value->filetime = file->writeTime;
            return S_OK;
        }
        return E_INVALIDARG;
    }

protected:
    HRESULT BindChild(LPCITEMIDLIST child, IShellFolder** folder) override
    {
        const auto item = ReadFileItem(child);
        if (!item || !item->folder)
            return E_INVALIDARG;
        const OwnedItemIdList childAbsolute = ChildAbsolute(child);
        // A junction is tried as its extension first. If the class cannot be bound, the directory
        // opens as an ordinary folder, so its contents stay reachable.
        if (const auto clsid = JunctionClass(*item)) {
            if (SUCCEEDED(BindClassFolder(*clsid, childAbsolute.get(), folder)))
                return S_OK;
        }
        *folder = MakeFileSystemFolder(childAbsolute.get(), path + item->name + L"\\");
        return S_OK;
    }

    // Looks up one component on disk and leaves the remainder in rest. The item keeps the name as
    // the caller spelled it, since the attribute record carries no name.
    HRESULT ParseChild(const std::wstring& name, OwnedItemIdList& child, std::wstring& rest) override
    {
        std::wstring first;
        SplitFirstComponent(name, first, rest);
        // The dot names would lead to this folder or its parent, not to a child, so they are
        // refused before the disk is asked.
        if (first.empty() || first == L"." || first == L"..")
            return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW((path + first).c_str(), 0, &data))
            return HRESULT_FROM_WIN32(GetLastError());
        child.reset(MakeFileItem(ItemFromRecord(data, first)));
        return S_OK;
    }

    HRESULT ChildName(LPCITEMIDLIST child, SHGDNF flags, std::wstring& name) override
    {
        const auto item = ReadFileItem(child);
        if (!item)
            return E_INVALIDARG;
        // The full path is given only for a parsing name without SHGDN_INFOLDER; other requests
        // get the bare file name.
        name = (flags & SHGDN_FORPARSING) && !(flags & SHGDN_INFOLDER) ? path + item->name : item->name;
        return S_OK;
    }

    SFGAOF ChildAttributes(LPCITEMIDLIST child, SFGAOF mask) override
    {
        const auto item = ReadFileItem(child);
        if (!item)
            return 0;
        SFGAOF attributes = SFGAO_FILESYSTEM | SFGAO_CANRENAME;
        if (item->attributes & FILE_ATTRIBUTE_HIDDEN)
            attributes |= SFGAO_HIDDEN;
        if (item->attributes & FILE_ATTRIBUTE_READONLY)
            attributes |= SFGAO_READONLY;
        if (!item->folder)
            return attributes | SFGAO_STREAM;
        attributes |= SFGAO_FOLDER | SFGAO_STORAGE | SFGAO_FILESYSANCESTOR;
        // A junction is reported as expandable without looking inside, as its contents come from
        // the extension. For an ordinary folder the answer needs a directory search, so it is made
        // only when the mask asks for it.
        if (JunctionClass(*item))
            attributes |= SFGAO_HASSUBFOLDER;
        else if ((mask & SFGAO_HASSUBFOLDER) && HasSubfolder(path + item->name))
            attributes |= SFGAO_HASSUBFOLDER;
        return attributes;
    }

private:
    // Must end in a backslash: search patterns and child names are appended directly, and
    // BindChild adds one for the folder it creates.
    const std::wstring path;
};

} // namespace

IShellFolder* MakeFileSystemFolder(LPCITEMIDLIST absolute, const std::wstring& path)
{
    return new FileSystemFolder(absolute, path);
}

// Recognises a directory named "NSE." followed by a braced class id, 4 + 38 = 42 characters in
// all, with the prefix in any letter case. The class must also have a registered in-process
// server; otherwise the directory is treated as an ordinary one.
std::optional<CLSID> JunctionClass(const FileItem& item)
{
    CLSID clsid;
    if (!item.folder || item.name.size() != 4 + 38 || !wxString(item.name.substr(0, 4)).IsSameAs("NSE.", false) ||
        !GuidFromBracedString(item.name.substr(4), clsid) || GetInProcServerPath(clsid).empty())
        return std::nullopt;
    return clsid;
}
