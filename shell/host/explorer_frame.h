// The file manager's window: an address field, the folder tree below My
// Computer and the list of the folder shown, all through the shell's
// folders (platform/shell), as the file manager sees them.
//
// Enter in the address field opens the parsing name typed there; choosing a
// folder in the tree, or double-clicking one in the list, opens it. A name
// that does not parse leaves the window as it was and says so in the
// status bar.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "platform/shell/shell.h"

#include <wx/frame.h>

#include <string>
#include <vector>

class wxListCtrl;
class wxListEvent;
class wxTextCtrl;
class wxTreeCtrl;
class wxTreeEvent;
class wxTreeItemId;

class ExplorerFrame : public wxFrame {
public:
    // Opens parsingName, or My Computer when it does not parse.
    explicit ExplorerFrame(const std::wstring& parsingName);
    ~ExplorerFrame() override;

    // False, with the window unchanged, for a name that does not parse or
    // bind to a folder.
    bool Open(const std::wstring& parsingName);
    // The absolute item id list of the folder shown (the frame keeps it).
    PCIDLIST_ABSOLUTE GetFolder() const { return folder; }
    wxTextCtrl* GetAddressField() const { return address; }
    wxTreeCtrl* GetFolderTree() const { return tree; }
    wxListCtrl* GetItemList() const { return list; }

private:
    // Takes list; false, the window unchanged, when it is no folder.
    bool OpenList(PIDLIST_ABSOLUTE list);
    void FillTreeChildren(const wxTreeItemId& parent);
    void FreeRows();
    void OnAddressEntered(wxCommandEvent& event);
    void OnTreeExpanding(wxTreeEvent& event);
    void OnTreeSelected(wxTreeEvent& event);
    void OnListActivated(wxListEvent& event);

    wxTextCtrl* address;
    wxTreeCtrl* tree;
    wxListCtrl* list;
    PIDLIST_ABSOLUTE folder = nullptr;
    // The absolute list of each row, by the row's item data.
    std::vector<PIDLIST_ABSOLUTE> rows;
};
