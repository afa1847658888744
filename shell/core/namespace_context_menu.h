// CNamespaceContextMenu: the menu of items selected in the namespace
// folder (shell/core/namespace_folder.h). Its commands restore the items
// where they came from or to another place (a restore request in
// state.dat, announced to the service), open or explore them in the
// window's browser, or show the same place at another backup time.
//
// Before a restore may overwrite anything the user is asked
// (shell/core/restore_question.h); a request the user may not store is
// reported in a box and not announced.
//
// Thread-safety: used on the thread that made it; its boxes and dialogs
// are modal on that thread.
#pragma once

#include "platform/com/com_object.h"
#include "platform/shell/context_menu.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

class CNamespaceFolder;

// Command offsets.
enum NamespaceCommand : unsigned {
    NamespaceCommandRestore = 0,
    NamespaceCommandOpen = 1,
    NamespaceCommandExplore = 2,
    NamespaceCommandRestoreTo = 3,
    NamespaceCommandChangeTime = 4,
};

class CNamespaceContextMenu : public ComObject<IContextMenu, IID_IContextMenu> {
public:
    // One reference for the caller; the folder is referenced.
    CNamespaceContextMenu(CNamespaceFolder* folder, HWND owner);

    // E_FAIL when no item is of a kind the menu acts on.
    HRESULT SetItems(unsigned count, LPCITEMIDLIST* items);

    HRESULT QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT lastId, UINT flags) override;
    HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    HRESULT GetCommandString(std::uintptr_t command, UINT flags, UINT* reserved, char* buffer, UINT size) override;

private:
    ~CNamespaceContextMenu() override;

    bool HasBackupTimeOrCategory() const;
    std::wstring HelpText(unsigned offset) const;
    // The manifest paths of the selection below base, and the backup time
    // they are restored at.
    wxArrayString ManifestPaths(const wxString& prefix, std::int64_t& time) const;
    HRESULT Restore();
    HRESULT RestoreTo();
    HRESULT Browse(UINT flags, bool every);
    HRESULT ChangeTime();
    // Stores the request and announces it; a request that cannot be stored
    // is reported in a box instead.
    void StartRestore(const wxArrayString& paths, std::int64_t time, const wxString& base, const wxString& target,
                      bool overwrite);

    CNamespaceFolder* folder;
    HWND owner;
    bool hasFolders = false;
    std::vector<PITEMID_CHILD> fileItems;
    std::vector<PITEMID_CHILD> folderItems;
    wxString singleName;
};
