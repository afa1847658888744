// The folder tree of the file-system tab, of the set editor's folder page
// and of the restore tab: My Computer with the user's folder, the drives
// and the network shares, read folder by folder as the user expands them
// (a collapse forgets the children, an expansion reads the folder anew),
// each folder with a three-state box. The box works on the selection
// model, or without one on a PathSelectionTree (the edited set's folders,
// the restore selection). With a root folder (the restore tab) the root's
// children come from that shell folder instead.
//
// The toolkit's tree draws one image per item and no overlay, so an item's
// image is a composite of its shell icon, the selected mark (odd path
// states, with a model) and the dimming of a graylisted folder, each
// combination copied once into the tree's own list.
//
// Every switched box and every change of the shares posts a
// wxShellTreeChangeEvent to the tree (id 101). A configured share that
// cannot be reached stays listed as a placeholder under its path.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/app/shell_item.h"
#include "conf/selection/shell_view_resources.h"
#include "conf/selection/type_ahead_keys.h"

#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include <map>
#include <tuple>

class IShellFolder;
class PathSelectionTree;
class SelectedFiles;

class ShellTreeItemData : public wxTreeItemData {
public:
    ShellTreeItemData(const ShellItem& item, bool placeholder) : item(item), placeholder(placeholder) {}

    ShellItem item;
    // A configured share the shell cannot reach, shown by its path.
    bool placeholder;
};

class ShellTree : public wxTreeCtrl {
public:
    static constexpr wxWindowID TreeId = 101;

    // model, tree, rootFolder: not owned, any may be null; rootFolder gets
    // a reference.
    ShellTree(wxWindow* parent, SelectedFiles* model, bool readOnly, PathSelectionTree* tree,
              IShellFolder* rootFolder, const ShellViewResources& resources);
    ~ShellTree() override;

    // A new root folder: the attached tree is cleared and the root read
    // anew; false when it is the folder shown already.
    bool SetRootFolder(IShellFolder* folder);
    // Recomputes the boxes of item's present descendants, then item's.
    void RefreshCheckStates(const wxTreeItemId& item);
    void RefreshCheckState(const wxTreeItemId& item);
    void ToggleItem(const wxTreeItemId& item);

    void SetTooltips(bool value) { tooltips = value; }
    // The item's path; empty for the root and for an item without data.
    wxString GetItemPath(const wxTreeItemId& item) const;
    bool IsPlaceholder(const wxTreeItemId& item) const;
    wxString GetItemToolTip(const wxTreeItemId& item) const;
    // The state image an item shows (1 unchecked to 6 checked disabled).
    int GetCheckImage(const wxTreeItemId& item) const { return GetItemState(item); }

private:
    // What a folder's item shows of its path's state: the check image
    // (0 none), the selected mark and the dimming of a graylisted folder.
    struct CheckLook {
        int image = 0;
        bool marked = false;
        bool dimmed = false;
    };

    ShellTreeItemData* Data(const wxTreeItemId& item) const;
    int GetItemSelectionState(const wxString& path) const;
    CheckLook PathLook(const wxString& path) const;
    void ShowLook(const wxTreeItemId& item, const CheckLook& look);
    void SetupItem(const wxTreeItemId& item, const ShellItem& shellItem);
    wxTreeItemId AppendShellItem(const wxTreeItemId& parent, const ShellItem& shellItem);
    void MarkChildren(const wxTreeItemId& item);
    void SetImageIfChanged(const wxTreeItemId& item, int image, wxTreeItemIcon which);
    // The own image of system icon index with the mark and dimming.
    int GetImageIndex(int systemIcon, bool marked = false, bool dimmed = false);
    void SetItemImages(const wxTreeItemId& item, bool marked, bool dimmed);
    void PopulateChildren(const wxTreeItemId& item);
    void PopulateFromFolder(const wxTreeItemId& item, IShellFolder* folder);
    void PopulateComputer(const wxTreeItemId& root);
    void AddSpecialFolders(const wxTreeItemId& root);
    void AddShareItem(const wxTreeItemId& root, const wxString& share);
    void ForgetChildren(const wxTreeItemId& item);
    void ToggleItemSelection(const wxTreeItemId& item);
    void SetTreePathState(const wxString& path, int state);
    void AddOrConnectShare(const wxString& path);
    void PostChange();
    bool CanToggle() const;

    void OnLeftDown(wxMouseEvent& event);
    void OnItemExpanding(wxTreeEvent& event);
    void OnItemExpanded(wxTreeEvent& event);
    void OnItemCollapsed(wxTreeEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnItemRightClick(wxTreeEvent& event);
    void OnRightUp(wxMouseEvent& event);
    void OnShareMenu(wxCommandEvent& event);

    SelectedFiles* model;
    PathSelectionTree* tree;
    ShellViewResources resources;
    IShellFolder* rootFolder = nullptr;
    wxImageList* ownImages;
    int markImage;
    int shareIcon;
    // (system icon, marked, dimmed) to own image.
    std::map<std::tuple<int, bool, bool>, int> iconMap;
    bool tooltips = false;
    bool readOnly;
    TypeAheadKeys keys;
    wxTreeItemId tipItem;
    // The item a share menu was opened on; none for the menu of no item.
    wxTreeItemId menuItem;
};
