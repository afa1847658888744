/*
 * Collects a folder's display defaults from its view and its IShellFolder2, and wraps its
 * comparison and detail text calls. Each source is optional: without a view the layout's own
 * defaults stand, and without IShellFolder2 it has no columns.
 */
#include "shell/host/shell_folder_layout.h"

#include "platform/com/com_pointer.h"
#include "shell/host/shell_display_name.h"

ShellFolderLayout LayoutOf(IShellFolder* folder)
{
    ShellFolderLayout layout;
    ComPointer<IShellView> view;
    if (SUCCEEDED(folder->CreateViewObject(nullptr, IID_IShellView, view.Out())) && view.Get()) {
        view->GetViewMode(&layout.mode);
        view->GetSortDefaults(&layout.sortColumn, &layout.direction);
    }
    ComPointer<IShellFolder2> details;
    if (FAILED(folder->QueryInterface(IID_IShellFolder2, details.Out())))
        return layout;
    SHELLDETAILS column{};
    // The column count is not known beforehand; the first index the folder refuses ends the loop.
    for (unsigned index = 0; SUCCEEDED(details->GetDetailsOf(nullptr, index, &column)); ++index) {
        DWORD state = 0;
        const std::wstring title = StrRetText(&column.str, nullptr);
        if (FAILED(details->GetDefaultColumnState(index, &state)) || (state & SHCOLSTATE_ONBYDEFAULT))
            layout.columns.push_back({index, title, column.fmt == LVCFMT_RIGHT, column.cxChar});
        // Cleared so that a field the folder leaves unset does not carry over from the previous
        // column.
        column = SHELLDETAILS{};
    }
    return layout;
}

int CompareItems(IShellFolder* folder, int column, LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    // The order is in the low 16 bits of a successful result.
    const HRESULT order = folder->CompareIDs(column, first, second);
    // The cast restores the sign: 0xFFFF becomes -1, not 65535.
    return FAILED(order) ? 0 : std::int16_t(order & 0xFFFF);
}

std::wstring DetailTextOf(IShellFolder2* folder, LPCITEMIDLIST item, unsigned column)
{
    SHELLDETAILS details{};
    if (FAILED(folder->GetDetailsOf(item, column, &details)))
        return std::wstring();
    return StrRetText(&details.str, item);
}
