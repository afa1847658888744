/*
 * Finds the item a path names inside a shell folder, binds to it as a folder and counts what its
 * enumerator hands out. A failure before the counting starts gives 0, so callers cannot tell it
 * from an empty folder.
 */
#include "stores/selection/shell_folder_children.h"

#include "platform/com/com_pointer.h"
#include "platform/shell/shell.h"

int CountShellFolderChildren(bool foldersOnly, IShellFolder* folder, const wxString& path, bool stopAtFirst)
{
    if (!folder)
        return 0;
    LPITEMIDLIST item = nullptr;
    if (FAILED(folder->ParseDisplayName(nullptr, nullptr, path.wc_str(), nullptr, &item, nullptr)) || !item)
        return 0;
    ComPointer<IShellFolder> child;
    const HRESULT bound = folder->BindToObject(item, nullptr, IID_IShellFolder, child.Out());
    ILFree(item);
    ComPointer<IEnumIDList> items;
    const SHCONTF flags = SHCONTF_INCLUDEHIDDEN | (foldersOnly ? SHCONTF_FOLDERS : SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
    // EnumObjects may succeed with S_FALSE and no enumerator, hence the null check beside FAILED.
    if (FAILED(bound) || FAILED(child->EnumObjects(nullptr, flags, items.TypedOut())) || !items.Get())
        return 0;
    int count = 0;
    PITEMID_CHILD next = nullptr;
    while (!(stopAtFirst && count > 0) && items->Next(1, &next, nullptr) == S_OK) {
        ILFree(next);
        ++count;
    }
    return count;
}
