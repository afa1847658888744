// The context menu's one item for files and folders with backups: it opens
// the namespace of backed-up files in a new window of the file manager, on
// each selected file (its versions) or folder (its backed-up contents).
// CShellExt's IShellExtInit and IContextMenu hand their calls to it.
//
// The selection comes from the file manager's "Shell IDList Array"; which
// of its paths have backups is read from the calling thread's manifest.
//
// Thread-safety: one object per file-manager request, on the thread that
// made it.
#pragma once

#include "platform/shell/context_menu.h"

#include <wx/string.h>

#include <vector>

class ContextMenuItem {
public:
    ContextMenuItem() = default;
    ~ContextMenuItem();
    ContextMenuItem(const ContextMenuItem&) = delete;
    ContextMenuItem& operator=(const ContextMenuItem&) = delete;

    // E_FAIL when the option forbids the menu or nothing usable is selected.
    HRESULT Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data);
    // The number of command ids used: 0 or 1.
    HRESULT QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT flags) const;
    HRESULT GetCommandString(std::uintptr_t command, UINT flags, char* buffer, UINT size) const;
    HRESULT InvokeCommand(const CMINVOKECOMMANDINFO* info) const;

    // The selected paths; a folder's ends with "\" once it was checked.
    const std::vector<wxString>& GetPaths() const { return paths; }
    // 0: no path has backups, 1: every checked path, -1: some.
    int GetBackupState() const { return backupState; }

private:
    void CollectDataObjectPaths(IDataObject* data);
    void CheckBackups();
    unsigned TextId() const;
    wxString HelpText() const;

    PIDLIST_ABSOLUTE folderList = nullptr;
    std::vector<wxString> paths;
    int backupState = 0;
    bool hasFolder = false;
    wxString singleName;
};
