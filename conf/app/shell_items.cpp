/*
 * Turns paths into shell item ids and shell names into text. GetPidlFromPath parses a path to an
 * absolute id list, which BindToFolder gives to the desktop folder to reach the folder itself.
 * ParseInFolder asks such a folder for one child and checks the answer through
 * ConvertStrRetToString. Lists used only on the way are freed here.
 */
#include "conf/app/shell_items.h"

#include "platform/com/com_pointer.h"

HRESULT GetPidlFromPath(LPITEMIDLIST* list, const wxString& path)
{
    return SHParseDisplayName(path.wc_str(), nullptr, list, 0, nullptr);
}

HRESULT BindToFolder(const wxString& folder, IShellFolder** result)
{
    *result = nullptr;
    LPITEMIDLIST list = nullptr;
    HRESULT status = GetPidlFromPath(&list, folder);
    if (FAILED(status))
        return status;
    ComPointer<IShellFolder> desktop;
    status = SHGetDesktopFolder(desktop.TypedOut());
    if (SUCCEEDED(status))
        status = desktop->BindToObject(list, nullptr, IID_IShellFolder, reinterpret_cast<void**>(result));
    ILFree(list);
    return status;
}

LPITEMIDLIST ParseInFolder(IShellFolder* folder, const wxString& path)
{
    LPITEMIDLIST child = nullptr;
    if (!folder ||
        FAILED(folder->ParseDisplayName(nullptr, nullptr, path.AfterLast('\\').wc_str(), nullptr, &child, nullptr)))
        return nullptr;
    STRRET name;
    // Only the last component was parsed, so the child's full parsing name is compared with path,
    // case included: another folder's item of the same name is refused.
    if (SUCCEEDED(folder->GetDisplayNameOf(child, SHGDN_FORPARSING, &name)) && ConvertStrRetToString(name, child) == path)
        return child;
    ILFree(child);
    return nullptr;
}

wxString ConvertStrRetToString(STRRET& name, LPCITEMIDLIST item)
{
    wchar_t* text = nullptr;
    if (FAILED(StrRetToStrW(&name, item, &text)) || !text)
        return wxString();
    wxString result(text);
    CoTaskMemFree(text);
    return result;
}

wxString GetComputerFolderName()
{
    PIDLIST_ABSOLUTE computer = nullptr;
    if (FAILED(SHGetFolderLocation(nullptr, CSIDL_DRIVES, nullptr, 0, &computer)))
        return wxString();
    SHFILEINFOW info{};
    // With SHGFI_PIDL the first argument is read as an id list, hence the cast.
    const bool named = SHGetFileInfoW(reinterpret_cast<const wchar_t*>(computer), 0, &info, sizeof info,
                                      SHGFI_PIDL | SHGFI_DISPLAYNAME) != 0;
    ILFree(computer);
    return named ? wxString(info.szDisplayName) : wxString();
}
