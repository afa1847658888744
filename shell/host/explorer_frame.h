// The file manager's window: an address field, the folder tree below My
// Computer and the list of the folder shown, all through the shell's
// folders (platform/shell), as the file manager sees them. A folder with
// detail columns is listed in details view, unless its view asks for
// another mode; the rows come folders first, in the folder's order for its
// view's first column and direction. The title is the folder's address-bar
// name, which for a backed-up folder says the backup time it shows.
//
// Enter in the address field opens the parsing name typed there; choosing a
// folder in the tree, or double-clicking one in the list, opens it. A name
// that does not parse leaves the window as it was and says so in the
// status bar. A right click on a row shows the context menu of the row's
// folder and of the extensions registered for it and invokes the chosen
// item; the window answers them as their IShellBrowser, opening what they
// browse to (relative to the folder shown, when they ask) in a new window
// or in place, with the folder tree (explore mode) or without it (open
// mode). A worker asks the registered icon overlays about
// each file listed, as the file manager does, and the list then draws the
// claiming overlay over the file's icon.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "client/desktop/wx_window_backend.h"
#include "platform/shell/context_menu.h"
#include "platform/shell/shell.h"

#include <wx/frame.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

class wxListCtrl;
class wxListEvent;
class wxSplitterWindow;
class wxTextCtrl;
class wxTreeCtrl;
class wxTreeEvent;
class wxTreeItemId;
struct ShellFolderLayout;

class ExplorerFrame : public wxFrame, public WindowMessageTarget {
public:
    // Opens parsingName, or My Computer when it does not parse.
    explicit ExplorerFrame(const std::wstring& parsingName);
    // Opens a copy of list, or My Computer when it is no folder.
    explicit ExplorerFrame(PCIDLIST_ABSOLUTE list);
    ~ExplorerFrame() override;

    // False, with the window unchanged, for a name that does not parse or
    // bind to a folder.
    bool Open(const std::wstring& parsingName);
    // The absolute item id list of the folder shown (the frame keeps it).
    PCIDLIST_ABSOLUTE GetFolder() const { return folder; }
    wxTextCtrl* GetAddressField() const { return address; }
    wxTreeCtrl* GetFolderTree() const { return tree; }
    wxListCtrl* GetItemList() const { return list; }
    bool IsFolderTreeShown() const;
    // Explore mode with the tree, open mode without.
    void ShowFolderTree(bool shown);
    // The context menu of the row, shown at point (in the list's client
    // coordinates); its chosen item is invoked.
    void ShowContextMenu(long row, const wxPoint& point);

    // WM_GETISHELLBROWSER: the window's browser, without a new reference.
    std::int64_t OnWindowMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override;

private:
    // What the extensions browse with; it lives as long as the window.
    class Browser : public IShellBrowser {
    public:
        explicit Browser(ExplorerFrame& frame) : frame(frame) {}
        HRESULT QueryInterface(REFIID riid, void** object) override;
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT BrowseObject(PCIDLIST_ABSOLUTE list, UINT flags) override;

    private:
        ExplorerFrame& frame;
    };

    // The window's controls, before anything is opened.
    void Build();
    // Takes list; false, the window unchanged, when it is no folder.
    bool OpenList(PIDLIST_ABSOLUTE list);
    // The list's mode and columns for the folder's layout.
    void ShowColumns(const ShellFolderLayout& layout);
    void FillTreeChildren(const wxTreeItemId& parent);
    void FreeRows();
    // Asks the overlays about the files listed now, on a new worker.
    void StartOverlays();
    struct OverlayClaim {
        long row;
        wxString overlay;
    };
    // On the GUI thread: the worker's answers, when still for the listing shown.
    void ApplyOverlays(unsigned forListing, const std::vector<OverlayClaim>& claims,
                       const std::map<wxString, wxImage>& icons);
    void OnAddressEntered(wxCommandEvent& event);
    void OnTreeExpanding(wxTreeEvent& event);
    void OnTreeSelected(wxTreeEvent& event);
    void OnListActivated(wxListEvent& event);
    void OnListRightClick(wxListEvent& event);

    wxTextCtrl* address;
    wxSplitterWindow* splitter;
    wxTreeCtrl* tree;
    wxListCtrl* list;
    PIDLIST_ABSOLUTE folder = nullptr;
    // The absolute list of each row, by the row's item data.
    std::vector<PIDLIST_ABSOLUTE> rows;
    Browser browser{*this};
    // REQUIRES: joined before another starts and before the window goes.
    std::thread overlayWorker;
    unsigned listing = 0;
    // The list's image of a file under each overlay, by identifier name.
    std::map<wxString, int> overlayImages;
};
