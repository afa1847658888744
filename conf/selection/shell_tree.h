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
// A child comes in with its data only; its name, box, images, colour and
// expand button (its look) come when it is first drawn or first asked for
// (a read of any of them, a hit test, an expansion): the toolkit measures
// an item with a drawing context of its own at each change of its look,
// which for a folder of thousands of subfolders cost ten times the
// listing. Until then a child's row is narrow, so the horizontal scroll
// range follows the rows drawn so far.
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
#include <vector>

class IShellFolder;
class PathSelectionTree;
class SelectedFiles;

class ShellTreeItemData : public wxTreeItemData {
public:
    ShellTreeItemData(const ShellItem& item, bool placeholder) : item(item), placeholder(placeholder) {}

    ShellItem item;
    // A configured share the shell cannot reach, shown by its path.
    bool placeholder;
    // The item shows its look (ShellTree::Dress).
    bool dressed = false;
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

    // Each gives the item its look first.
    void Expand(const wxTreeItemId& item) override;
    bool ItemHasChildren(const wxTreeItemId& item) const override;
    int GetItemImage(const wxTreeItemId& item, wxTreeItemIcon which = wxTreeItemIcon_Normal) const override;
    wxColour GetItemTextColour(const wxTreeItemId& item) const override;
    // The name of an item without its look yet, read without drawing it.
    wxString GetItemText(const wxTreeItemId& item) const override;

protected:
    int DoGetItemState(const wxTreeItemId& item) const override;
    wxTreeItemId DoTreeHitTest(const wxPoint& point, int& flags) const override;

private:
    // What a folder's item shows of its path's state: the check image
    // (0 none), the selected mark and the dimming of a graylisted folder.
    struct CheckLook {
        int image = 0;
        bool marked = false;
        bool dimmed = false;
    };

    ShellTreeItemData* Data(const wxTreeItemId& item) const;
    // Gives item its look if it has none yet; true when it had none. A
    // look is filled in on its first read, from the const readers too
    // (a ShellTree is never itself const).
    bool Dress(const wxTreeItemId& item) const;
    // Appends item's shown descendants whose rows lie in the window above
    // bottom (client coordinates); false once a row lies below it.
    bool CollectShownRows(const wxTreeItemId& item, int bottom, std::vector<wxTreeItemId>& rows) const;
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

    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnItemExpanding(wxTreeEvent& event);
    void OnItemExpanded(wxTreeEvent& event);
    void OnItemCollapsed(wxTreeEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnItemRightClick(wxTreeEvent& event);
    void OnRightUp(wxMouseEvent& event);
    // Shift+F10 (a context-menu event without a place) and the menu key:
    // the menu of the selected item beside it, or that of the empty
    // area without one.
    void OnContextMenu(wxContextMenuEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void ShowKeyboardMenu();
    // The share menu of item at position (client coordinates; default:
    // the pointer); nothing without the model or share support.
    void ShowItemMenu(const wxTreeItemId& item, const wxPoint& position);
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
