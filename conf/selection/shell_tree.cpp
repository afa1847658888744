/*
 * Shows the folders of the computer, or of a given shell folder, as a tree with check boxes and
 * passes each toggle to the selection model or to a plain path tree. Children are read when an
 * item expands and deleted when it collapses. Text, icon, box and expand button are put off until
 * the item is painted or asked about, when Dress fills them in once. The selection itself is not
 * kept here: after a toggle the boxes of the loaded items are read again from the model or path
 * tree. Toggles and share changes are announced by an event posted to the tree itself.
 */
#include "conf/selection/shell_tree.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/prompter.h"
#include "client/settings/option_accessors.h"
#include "conf/app/add_share_dialog.h"
#include "conf/app/network_share_list.h"
#include "conf/app/shell_items.h"
#include "conf/app/string_wrapper.h"
#include "conf/app/system_image_list.h"
#include "conf/model/selected_files.h"
#include "conf/selection/composite_image.h"
#include "conf/selection/folder_entries.h"
#include "conf/selection/selection_events.h"
#include "platform/com/com_pointer.h"
#include "platform/shell/shell.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"
#include "runtime/shares/network_share_set.h"
#include "runtime/shares/share_connection.h"
#include "runtime/system/volume_map.h"
#include "stores/selection/graylist.h"
#include "stores/selection/path_selection_node.h"
#include "stores/selection/path_selection_tree.h"
#include "stores/selection/selection_state.h"
#include "stores/selection/shell_folder_children.h"

#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <memory>

namespace {

enum MenuId { AddShareId = 100, EditShareId = 101, RemoveShareId = 102 };
constexpr int QuestionWidth = 250;
// The shell's icon of a server, for a share that cannot be reached.
constexpr int ShareIconNumber = 10;
// Attributes a special folder of the desktop has: on disk and a storage,
// neither removable nor renameable.
constexpr SFGAOF SpecialFolderMask = SFGAO_FILESYSTEM | SFGAO_REMOVABLE | SFGAO_CANRENAME | SFGAO_STORAGE;
constexpr SFGAOF SpecialFolderAttributes = SFGAO_FILESYSTEM | SFGAO_STORAGE;

// The check image of a path state: 1 unchecked, 2 partly, 3 checked; 0
// for a state out of range.
int CheckImage(int state, bool partlyForAllChildren)
{
    if (state < 0 || state >= SelectionState::Count)
        return 0;
    // The caller decides how a folder marked through all its children looks: partly (2) with the
    // flag, checked (3) without it.
    if (state == SelectionState::MarkedByEveryChild)
        return partlyForAllChildren ? 2 : 3;
    if (state == SelectionState::FullyMarked)
        return 3;
    // The range test relies on the numeric order of the states; a new state put between these two
    // would show as partly checked.
    return state >= SelectionState::MarkedBelowOnly && state <= SelectionState::MarkedWithExceptions ? 2 : 1;
}

bool IsSelectedState(int state)
{
    return state == SelectionState::MarkedByEveryChild || state == SelectionState::FullyMarked;
}

// The parsing name of a child of folder; empty when the folder gives none.
wxString ParsingName(IShellFolder* folder, LPCITEMIDLIST child)
{
    STRRET name;
    if (FAILED(folder->GetDisplayNameOf(child, SHGDN_FORPARSING, &name)))
        return wxString();
    // A STRRET may point into the id itself, so the child goes along and must still be allocated
    // here.
    return ConvertStrRetToString(name, child);
}

// A folder's child as an item of its own absolute id, parsed in the
// folder; one the folder names otherwise is parsed from its whole path.
ShellItem ChildFolderItem(IShellFolder* folder, LPCITEMIDLIST folderId, const wxString& path)
{
    // Both ids are owned here: the child is freed once it is combined with the folder's id, the
    // absolute id once the item has been built from it.
    LPITEMIDLIST child = ParseInFolder(folder, path);
    if (!child)
        return ShellItem(path);
    LPITEMIDLIST absolute = ILCombine(folderId, child);
    ILFree(child);
    ShellItem item(absolute, path);
    ILFree(absolute);
    return item;
}

} // namespace

ShellTree::ShellTree(wxWindow* parent, SelectedFiles* model, bool readOnly, PathSelectionTree* tree,
                     IShellFolder* rootFolder, const ShellViewResources& resources)
    : wxTreeCtrl(parent, TreeId, wxDefaultPosition, wxDefaultSize, wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT,
                 wxDefaultValidator, L"treeCtrl"),
      model(model),
      tree(tree),
      resources(resources),
      rootFolder(rootFolder),
      ownImages(new wxImageList(SystemSmallIconSize, SystemSmallIconSize, true, 16)),
      tooltips(model && GetTooltips()),
      readOnly(readOnly)
{
    // The tree holds a reference of its own for as long as it keeps the folder; SetRootFolder and
    // the destructor give it back.
    if (rootFolder)
        rootFolder->AddRef();
    // If the icon cannot be loaded, a clear image takes its place, so markImage still names an
    // image that GetImageIndex can draw.
    const wxIcon mark = LoadBrandingIcon(2006, SystemSmallIconSize, SystemSmallIconSize);
    markImage = ownImages->Add(mark.IsOk() ? wxBitmap(mark) : wxBitmap(ClearImage()));
    // AssignImageList gives the list to the control, which deletes it. SetStateImageList below
    // does not: the check boxes still belong to whoever supplied the resources.
    AssignImageList(ownImages);
    SetStateImageList(resources.stateImages);
    shareIcon = Shell_GetCachedImageIndexW(L"shell32.dll", ShareIconNumber, 0);

    // Bound, it runs before the toolkit's own painting.
    Bind(wxEVT_PAINT, &ShellTree::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &ShellTree::OnLeftDown, this);
    Bind(wxEVT_TREE_ITEM_EXPANDING, &ShellTree::OnItemExpanding, this);
    Bind(wxEVT_TREE_ITEM_EXPANDED, &ShellTree::OnItemExpanded, this);
    Bind(wxEVT_TREE_ITEM_COLLAPSED, &ShellTree::OnItemCollapsed, this);
    Bind(wxEVT_MOTION, &ShellTree::OnMotion, this);
    Bind(wxEVT_CHAR, &ShellTree::OnChar, this);
    Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, &ShellTree::OnItemRightClick, this);
    Bind(wxEVT_RIGHT_UP, &ShellTree::OnRightUp, this);
    Bind(wxEVT_CONTEXT_MENU, &ShellTree::OnContextMenu, this);
    Bind(wxEVT_KEY_DOWN, &ShellTree::OnKeyDown, this);
    // Binds the whole range from 100 to 102, so the edit command in between is covered too. The
    // three ids must stay consecutive.
    Bind(wxEVT_MENU, &ShellTree::OnShareMenu, this, AddShareId, RemoveShareId);

    PIDLIST_ABSOLUTE computer = nullptr;
    const wxTreeItemId root = AddRoot(wxString());
    if (SUCCEEDED(SHGetFolderLocation(nullptr, CSIDL_DRIVES, nullptr, 0, &computer))) {
        SetupItem(root, ShellItem(computer));
        ILFree(computer);
    }
    // The expansion reads the first level through OnItemExpanding, so it has to come after the
    // handlers are bound and the root has its item.
    Expand(root);
}

ShellTree::~ShellTree()
{
    if (rootFolder)
        rootFolder->Release();
}

ShellTreeItemData* ShellTree::Data(const wxTreeItemId& item) const
{
    // Null both for an invalid item and for one without data, such as a root whose shell location
    // could not be read. Callers test for it.
    return item.IsOk() ? static_cast<ShellTreeItemData*>(GetItemData(item)) : nullptr;
}

bool ShellTree::Dress(const wxTreeItemId& item) const
{
    ShellTreeItemData* data = Data(item);
    if (!data || data->dressed)
        return false;
    // Set before the work starts: the calls below reach overridden getters such as GetItemImage
    // and DoGetItemState, which call Dress again. With the flag set they return at once instead of
    // recursing, and RefreshCheckState no longer skips the item.
    data->dressed = true;
    // The toolkit's getters are const, yet the first question about an item has to fill in its
    // look.
    auto* self = const_cast<ShellTree*>(this);
    // A placeholder keeps the text it was appended with and gets no expand button, since there is
    // no folder to look into.
    if (!data->placeholder) {
        data->item.FetchDisplayInfo();
        self->SetItemText(item, data->item.GetDisplayName());
    }
    self->RefreshCheckState(item);
    if (!data->placeholder)
        self->MarkChildren(item);
    return true;
}

void ShellTree::Expand(const wxTreeItemId& item)
{
    // The toolkit expands only an item with an expand button.
    Dress(item);
    wxTreeCtrl::Expand(item);
}

bool ShellTree::ItemHasChildren(const wxTreeItemId& item) const
{
    Dress(item);
    return wxTreeCtrl::ItemHasChildren(item);
}

int ShellTree::GetItemImage(const wxTreeItemId& item, wxTreeItemIcon which) const
{
    Dress(item);
    return wxTreeCtrl::GetItemImage(item, which);
}

wxColour ShellTree::GetItemTextColour(const wxTreeItemId& item) const
{
    Dress(item);
    return wxTreeCtrl::GetItemTextColour(item);
}

wxString ShellTree::GetItemText(const wxTreeItemId& item) const
{
    ShellTreeItemData* data = Data(item);
    // Answered from the shell item without dressing it: a name needs neither the box nor a look
    // for subfolders.
    if (data && !data->dressed)
        return data->item.GetDisplayName();
    return wxTreeCtrl::GetItemText(item);
}

int ShellTree::DoGetItemState(const wxTreeItemId& item) const
{
    Dress(item);
    return wxTreeCtrl::DoGetItemState(item);
}

wxTreeItemId ShellTree::DoTreeHitTest(const wxPoint& point, int& flags) const
{
    const wxTreeItemId item = wxTreeCtrl::DoTreeHitTest(point, flags);
    // The look widens the row: the point may now lie on its box.
    if (Dress(item))
        return wxTreeCtrl::DoTreeHitTest(point, flags);
    return item;
}

bool ShellTree::CollectShownRows(const wxTreeItemId& item, int bottom, std::vector<wxTreeItemId>& rows) const
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie)) {
        wxRect row;
        GetBoundingRect(child, row, true);
        // The walk goes in display order, so the first row below the window ends it. The false
        // result passes up through all levels and no later sibling is measured.
        if (row.y > bottom)
            return false;
        // A row above the window is left out, but its expanded children are still walked, as they
        // may reach into view.
        if (row.GetBottom() >= 0)
            rows.push_back(child);
        if (IsExpanded(child) && !CollectShownRows(child, bottom, rows))
            return false;
    }
    return true;
}

void ShellTree::OnPaint(wxPaintEvent& event)
{
    event.Skip();
    const wxTreeItemId root = GetRootItem();
    if (!root.IsOk())
        return;
    // Rows added or removed since the last layout have their places only
    // at the toolkit's idle time, which may come after this painting.
    if (m_dirty)
        CalculatePositions();
    std::vector<wxTreeItemId> rows{root};
    if (IsExpanded(root))
        CollectShownRows(root, GetClientSize().y, rows);
    bool dressed = false;
    for (const wxTreeItemId& row : rows)
        dressed |= Dress(row);
    // A dressed row is wider; the toolkit sizes the scroll range only
    // after a change of the rows.
    if (dressed)
        CallAfter([this] { AdjustMyScrollbars(); });
}

wxString ShellTree::GetItemPath(const wxTreeItemId& item) const
{
    ShellTreeItemData* data = Data(item);
    return data ? data->item.GetPath() : wxString();
}

bool ShellTree::IsPlaceholder(const wxTreeItemId& item) const
{
    ShellTreeItemData* data = Data(item);
    return data && data->placeholder;
}

int ShellTree::GetItemSelectionState(const wxString& path) const
{
    // The model comes first when both are given; without either source the state is 0.
    if (model)
        return model->GetPathState(path);
    return tree ? tree->GetPathState(path) : 0;
}

int ShellTree::GetImageIndex(int systemIcon, bool marked, bool dimmed)
{
    // Each combination of icon, mark and dimming is composed once and then found again by its key.
    // One system icon thus adds at most four images to the list, however many items use it.
    const auto key = std::make_tuple(systemIcon, marked, dimmed);
    if (const auto found = iconMap.find(key); found != iconMap.end())
        return found->second;
    wxImage image = ClearImage();
    if (SystemImageList* system = resources.smallImages) {
        system->Update();
        if (systemIcon >= 0 && systemIcon < system->GetImageCount())
            DrawOver(image, system->GetBitmap(systemIcon));
    }
    if (marked)
        DrawOver(image, ownImages->GetBitmap(markImage));
    // Dimmed after the mark is drawn, so that the mark turns grey together with the icon.
    if (dimmed)
        image = image.ConvertToDisabled();
    const int index = ownImages->Add(wxBitmap(image));
    iconMap.emplace(key, index);
    return index;
}

void ShellTree::SetItemImages(const wxTreeItemId& item, bool marked, bool dimmed)
{
    ShellTreeItemData* data = Data(item);
    if (!data)
        return;
    const int icon = data->placeholder ? shareIcon : data->item.GetIcon();
    SetImageIfChanged(item, GetImageIndex(icon, marked, dimmed), wxTreeItemIcon_Normal);
    SetImageIfChanged(item, GetImageIndex(icon, marked, dimmed), wxTreeItemIcon_Selected);
    // The open images show only while expanded; an expansion sets them.
    if (!IsExpanded(item))
        return;
    const int openIcon = data->placeholder ? shareIcon : data->item.GetOpenIcon();
    SetImageIfChanged(item, GetImageIndex(openIcon, marked, dimmed), wxTreeItemIcon_Expanded);
    SetImageIfChanged(item, GetImageIndex(openIcon, marked, dimmed), wxTreeItemIcon_SelectedExpanded);
}

// Each change of an item's image measures the item anew.
void ShellTree::SetImageIfChanged(const wxTreeItemId& item, int image, wxTreeItemIcon which)
{
    if (GetItemImage(item, which) != image)
        SetItemImage(item, image, which);
}

// Visits only loaded items. A collapsed folder has none below it, because ForgetChildren deleted
// them, and reads fresh states when it is expanded again.
void ShellTree::RefreshCheckStates(const wxTreeItemId& item)
{
    if (!item.IsOk())
        return;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie))
        RefreshCheckStates(child);
    RefreshCheckState(item);
}

void ShellTree::RefreshCheckState(const wxTreeItemId& item)
{
    // An item without its look gets it from the present state when dressed.
    if (const ShellTreeItemData* data = Data(item); !item.IsOk() || (data && !data->dressed))
        return;
    CheckLook look;
    // The root's look is summed up from its loaded children, so it is right only while they are
    // there; other items are looked up by their path.
    if (item == GetRootItem()) {
        bool partial = false, checked = false, unchecked = false, odd = false, even = false;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie)) {
            const wxString path = GetItemPath(child);
            const int state = path.empty() ? SelectionState::Unmarked : GetItemSelectionState(path);
            if (state < 0 || state >= SelectionState::Count)
                continue;
            // Without the flag, a child marked through all its own children counts as checked for
            // the root, even where its own box shows it as partly checked.
            const int childImage = CheckImage(state, false);
            partial |= childImage == 2;
            checked |= childImage == 3;
            unchecked |= childImage == 1;
            (state % 2 ? odd : even) = true;
        }
        // Children with images 3 and 1 make the root partly checked (2), as does a single 2 among
        // them. All at 3 give 3; all at 1, or no children, give 1.
        look.image = partial || (checked && unchecked) ? 2 : checked ? 3 : 1;
        // Odd states are the user's own choices, as the tooltip words them. The root carries the
        // mark only if every counted child has an odd state; a single even one prevents it.
        look.marked = model && odd && !even;
    } else {
        look = PathLook(GetItemPath(item));
    }
    ShowLook(item, look);
    // Image 0 means a state out of range: the item keeps the box and icon it had.
    if (look.image != 0)
        SetItemImages(item, look.marked, look.dimmed);
}

ShellTree::CheckLook ShellTree::PathLook(const wxString& path) const
{
    CheckLook look;
    look.dimmed = !path.empty() && IsGraylistedPath(path);
    const int state = path.empty() ? SelectionState::Unmarked : GetItemSelectionState(path);
    // Only a path tree without a root folder shows a folder marked through all its children as
    // partly checked.
    look.image = CheckImage(state, tree && !rootFolder);
    look.marked = model && state % 2 == 1;
    return look;
}

// The text colour and the box of the look; the images are the caller's.
void ShellTree::ShowLook(const wxTreeItemId& item, const CheckLook& look)
{
    if (look.dimmed)
        SetItemTextColour(item, wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    // The state list holds the read-only boxes three places after the normal ones: 1, 2 and 3
    // become 4, 5 and 6. Setting the state only when it differs avoids needless redrawing.
    const int state = readOnly ? look.image + 3 : look.image;
    if (look.image != 0 && GetItemState(item) != state)
        SetItemState(item, state);
}

void ShellTree::SetupItem(const wxTreeItemId& item, const ShellItem& shellItem)
{
    // The toolkit owns the data from here on and deletes it together with the item.
    SetItemData(item, new ShellTreeItemData(shellItem, false));
    Dress(item);
}

// Without a text the toolkit's layout measures nothing; the look waits
// until the item is drawn or asked for (Dress).
wxTreeItemId ShellTree::AppendShellItem(const wxTreeItemId& parent, const ShellItem& shellItem)
{
    return AppendItem(parent, wxString(), -1, -1, new ShellTreeItemData(shellItem, false));
}

void ShellTree::MarkChildren(const wxTreeItemId& item)
{
    ShellItem& own = Data(item)->item;
    const wxString& path = own.GetPath();
    bool hasChildren = false;
    if (IShellFolder* parent = own.GetParentFolder()) {
        LPCITEMIDLIST id = own.GetItemId();
        SFGAOF attributes = SFGAO_HASSUBFOLDER;
        // The attributes go in as the question and come back as the answer. The children are
        // counted only when the shell reports subfolders, since the flag is the cheaper test.
        hasChildren = id && SUCCEEDED(parent->GetAttributesOf(1, &id, &attributes)) &&
                      (attributes & SFGAO_HASSUBFOLDER) && CountShellFolderChildren(true, rootFolder, path, true) > 0;
    } else {
        // Without a parent folder the path decides. An empty path gets the button without any look
        // at the disk.
        hasChildren = path.empty() || CountFolderChildren(path, true, true) == 1;
    }
    SetItemHasChildren(item, hasChildren);
}

void ShellTree::PopulateChildren(const wxTreeItemId& item)
{
    wxBusyCursor busy;
    ShellTreeItemData* data = Data(item);
    // Chooses where the children come from: an item with a parent folder is bound through it, the
    // root reads the given root folder or else the computer, and any other item lists the folders
    // at its path. If binding fails, nothing is added and the last line takes the expand button
    // away.
    if (data && data->item.GetParentFolder()) {
        ComPointer<IShellFolder> folder;
        LPCITEMIDLIST id = data->item.GetItemId();
        if (id && SUCCEEDED(data->item.GetParentFolder()->BindToObject(id, nullptr, IID_IShellFolder, folder.Out())))
            PopulateFromFolder(item, folder.Get());
    } else if (item == GetRootItem() && rootFolder) {
        PopulateFromFolder(item, rootFolder);
    } else if (item == GetRootItem()) {
        PopulateComputer(item);
    } else if (data) {
        ScopedLogSuppression quiet;
        // Parsed in the folder bound once, a child reads itself alone
        // instead of every folder on its way.
        ComPointer<IShellFolder> bound;
        const LPCITEMIDLIST folderId = data->item.GetItemId();
        if (folderId)
            BindToFolder(data->item.GetPath(), bound.TypedOut());
        for (const wxString& folder : ListFolderEntries(data->item.GetPath(), FolderEntryKind::Folders, resources)) {
            // The test takes the folder as a volume root is written, with a closing backslash:
            // D:\data is asked about as D:\data\. A folder that passes it gets no row.
            if (IsNonFixedVolumeRoot(folder + L"\\"))
                continue;
            AppendShellItem(item, ChildFolderItem(bound.Get(), folderId, folder));
        }
    }
    // The button was only a forecast by MarkChildren. Now the rows really added decide, so a
    // folder whose entries were all skipped loses it.
    SetItemHasChildren(item, GetChildrenCount(item, false) > 0);
}

void ShellTree::PopulateFromFolder(const wxTreeItemId& item, IShellFolder* folder)
{
    ComPointer<IEnumIDList> children;
    if (FAILED(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, children.TypedOut())) ||
        !children.Get())
        return;
    PITEMID_CHILD next = nullptr;
    // Next returns S_OK only while it delivers an item, so the end of the list and an error both
    // stop the loop.
    while (children->Next(1, &next, nullptr) == S_OK) {
        ShellItem child(folder, next);
        const wxString path = child.GetPath();
        // A category of the namespace folder stands for the files in it.
        ComPointer<IShellFolder> category;
        ComPointer<IEnumIDList> files;
        // The conditions run in this order because each needs the one before: the category is
        // bound first, then its files are listed. When one fails the category still gets its row,
        // only without file paths in the tree.
        if (tree && path.AfterLast('\\').StartsWith(L"::S") &&
            SUCCEEDED(folder->BindToObject(child.GetItemId(), nullptr, IID_IShellFolder, category.Out())) &&
            SUCCEEDED(category->EnumObjects(nullptr, SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, files.TypedOut())) &&
            files.Get()) {
            auto paths = std::make_shared<wxArrayString>();
            PITEMID_CHILD file = nullptr;
            while (files->Next(1, &file, nullptr) == S_OK)
                paths->Add(ShellItem(category.Get(), file).GetPath());
            // The state is written back as it was read; the call is there to give the tree the
            // category's file paths.
            tree->SetPathState(path, tree->GetPathState(path), paths);
        }
        AppendShellItem(item, child);
    }
}

void ShellTree::PopulateComputer(const wxTreeItemId& root)
{
    AddSpecialFolders(root);
    for (const wxString& drive : GetVolumeRoots()) {
        if (drive.length() <= 3)
            AppendShellItem(root, ShellItem(drive));
    }
    if (GetNetworkShareSupport() && resources.shares) {
        for (const wxString& share : resources.shares->GetShareNames())
            AddShareItem(root, share);
    }
    // The root's box depends on its children, so it is worked out once they have all been added.
    RefreshCheckState(root);
}

void ShellTree::AddSpecialFolders(const wxTreeItemId& root)
{
    ComPointer<IShellFolder> desktop;
    ComPointer<IEnumIDList> children;
    if (FAILED(SHGetDesktopFolder(desktop.TypedOut())) ||
        FAILED(desktop->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, children.TypedOut())) ||
        !children.Get())
        return;
    NetworkShareSet shares;
    if (resources.shares) {
        for (const wxString& share : resources.shares->GetShareNames())
            shares.insert(share);
    }
    PITEMID_CHILD child = nullptr;
    while (children->Next(1, &child, nullptr) == S_OK) {
        LPCITEMIDLIST id = child;
        // Passed in as the set of flags to ask about; the call leaves those that the item has.
        SFGAOF attributes = SpecialFolderMask;
        wxString path;
        // All four flags must come out as expected, not just the two wanted: a removable storage
        // folder has one bit too many and is left out.
        if (SUCCEEDED(desktop->GetAttributesOf(1, &id, &attributes)) &&
            (attributes & SpecialFolderMask) == SpecialFolderAttributes)
            path = ParsingName(desktop.Get(), child);
        // Freed on every pass, whether or not a path was found. id points to the same memory and
        // must not be used after this.
        ILFree(child);
        // Removable and network folders are left out, except those on one of the listed shares.
        if (!path.empty() && (!IsRemovableOrNetworkPath(path) || IsOnNetworkShare(shares, path)))
            AppendShellItem(root, ShellItem(path));
    }
}

void ShellTree::AddShareItem(const wxTreeItemId& root, const wxString& share)
{
    ShellItem item(share);
    // An item that is still only a path source is a share that could not be reached. It gets a
    // placeholder with the share's path as its text, which the menu offers to connect.
    if (!item.IsPathSource()) {
        AppendShellItem(root, item);
        return;
    }
    const wxTreeItemId placeholder = AppendItem(root, share);
    SetItemData(placeholder, new ShellTreeItemData(item, true));
    Dress(placeholder);
}

void ShellTree::ForgetChildren(const wxTreeItemId& item)
{
    const bool had = GetChildrenCount(item, false) > 0;
    DeleteChildren(item);
    // The rows are gone but the folder still has subfolders. Without the button the toolkit would
    // not expand the item again.
    if (had)
        SetItemHasChildren(item, true);
}

void ShellTree::OnItemExpanding(wxTreeEvent& event)
{
    // Old rows go first, or they would appear twice. Reading at every expansion also brings in
    // folders made or deleted since the last one.
    ForgetChildren(event.GetItem());
    PopulateChildren(event.GetItem());
}

void ShellTree::OnItemExpanded(wxTreeEvent& event)
{
    // The open icons are set only here, because SetItemImages skips them until the item counts as
    // expanded, which it does not yet in the expanding event.
    RefreshCheckState(event.GetItem());
}

void ShellTree::OnItemCollapsed(wxTreeEvent& event)
{
    ForgetChildren(event.GetItem());
}

bool ShellTree::CanToggle() const
{
    // A busy model refuses toggles unless a path tree was given as well.
    return (model && !model->IsBusy()) || tree;
}

void ShellTree::ToggleItem(const wxTreeItemId& item)
{
    const wxTreeItemId root = GetRootItem();
    // Toggling the root works on its children, so a root without loaded ones reads them for the
    // occasion and drops them again below.
    const bool readForToggle = item == root && GetChildrenCount(root, false) == 0;
    if (readForToggle) {
        PopulateChildren(root);
    } else if (item != root) {
        const wxString path = GetItemPath(item);
        // The question is asked only when a folder is about to be selected; deselecting goes ahead
        // without one. A folder of program files takes precedence over the system drive, and the
        // drive matters only with a model.
        if (!path.empty() && !IsSelectedState(GetItemSelectionState(path))) {
            unsigned caption = 0;
            if (IsGraylistedPath(path))
                caption = TextId::FolderOfProgramFiles;
            else if (model && IsSystemDriveRoot(path))
                caption = TextId::WholeSystemDrive;
            // The message text has the id right after its caption's, so each such pair of texts
            // must stay adjacent.
            if (caption != 0 && ShowMessage(this, WrapText(this, LoadBrandingText(caption + 1), QuestionWidth),
                                            LoadBrandingText(caption), wxYES_NO | wxNO_DEFAULT) == wxID_NO)
                return;
        }
    }
    ToggleItemSelection(item);
    // One toggle can change the boxes of parents and children alike, so all loaded items are
    // refreshed, not just the one clicked.
    RefreshCheckStates(root);
    if (readForToggle)
        ForgetChildren(root);
    PostChange();
}

void ShellTree::ToggleItemSelection(const wxTreeItemId& item)
{
    wxBusyCursor busy;
    const auto apply = [this](const wxString& path, bool select) {
        if (model && select)
            model->SelectPath(path);
        else if (model)
            model->DeselectPath(path, false, true);
        else if (tree)
            SetTreePathState(path, select ? SelectionState::FullyMarked : SelectionState::Unmarked);
    };
    if (item == GetRootItem()) {
        // Taken once, before any child changes, so that all children go the same way: an unchecked
        // (1) or partly checked (2) root selects them all, a checked one (3) deselects them all.
        const int image = GetItemState(item);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie)) {
            const wxString path = GetItemPath(child);
            if (!path.empty())
                apply(path, image == 1 || image == 2);
        }
        return;
    }
    const wxString path = GetItemPath(item);
    // A partly selected folder is not in a selected state, so the first toggle selects it whole
    // and the second deselects it.
    if (!path.empty())
        apply(path, !IsSelectedState(GetItemSelectionState(path)));
}

void ShellTree::SetTreePathState(const wxString& path, int state)
{
    // A path beginning with :: names a category of the root folder, not a place on disk. The state
    // is given to each item in it instead of to the category itself.
    if (rootFolder && path.StartsWith(L"::")) {
        LPITEMIDLIST id = nullptr;
        if (FAILED(rootFolder->ParseDisplayName(nullptr, nullptr, path.wc_str(), nullptr, &id, nullptr)) || !id)
            return;
        ComPointer<IShellFolder> folder;
        const HRESULT bound = rootFolder->BindToObject(id, nullptr, IID_IShellFolder, folder.Out());
        // Freed before the result of the binding is looked at, so that the early return below does
        // not leak it.
        ILFree(id);
        ComPointer<IEnumIDList> children;
        if (FAILED(bound) ||
            FAILED(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
                                       children.TypedOut())) ||
            !children.Get())
            return;
        PITEMID_CHILD child = nullptr;
        while (children->Next(1, &child, nullptr) == S_OK)
            tree->SetPathState(ShellItem(folder.Get(), child).GetPath(), state);
    } else {
        tree->SetPathState(path, state);
    }
    // Once, after all items are set, so that the folders above them follow. The early returns skip
    // it because they changed nothing.
    tree->RecomputeStates();
}

bool ShellTree::SetRootFolder(IShellFolder* folder)
{
    const auto folderId = [](IShellFolder* shellFolder) -> PIDLIST_ABSOLUTE {
        ComPointer<IPersistFolder2> persist;
        PIDLIST_ABSOLUTE id = nullptr;
        if (!shellFolder || FAILED(shellFolder->QueryInterface(IID_IPersistFolder2, persist.Out())) ||
            FAILED(persist->GetCurFolder(&id)))
            return nullptr;
        return id;
    };
    PIDLIST_ABSOLUTE current = folderId(rootFolder);
    PIDLIST_ABSOLUTE next = folderId(folder);
    // Compared by id lists, since two different pointers can stand for the same folder. If either
    // has no id, the folders count as different and the tree is built again.
    const bool same = current && next && ILIsEqual(current, next);
    ILFree(current);
    ILFree(next);
    if (same)
        return false;
    // The new folder is held before the old one is released: should both be the same object,
    // releasing first could destroy it.
    if (folder)
        folder->AddRef();
    if (rootFolder)
        rootFolder->Release();
    rootFolder = folder;
    // The stored states belong to the old folder and must be gone before the new rows ask for
    // theirs.
    if (tree) {
        tree->SetShellFolder(folder);
        tree->Clear();
    }
    const wxTreeItemId root = GetRootItem();
    // Collapsing drops the old rows and expanding reads the new folder, through the same handlers
    // as a click.
    Collapse(root);
    Expand(root);
    RefreshCheckState(root);
    return true;
}

wxString ShellTree::GetItemToolTip(const wxTreeItemId& item) const
{
    if (!tooltips || !model)
        return wxString();
    const int state = model->GetPathState(GetItemPath(item));
    if (state < 0 || state >= SelectionState::Count)
        return wxString();
    const bool partly = state >= SelectionState::MarkedBelowOnly && state <= SelectionState::MarkedWithExceptions;
    const unsigned selection = IsSelectedState(state) ? TextId::FolderIsSelected
                               : partly               ? TextId::PartOfFolderIsSelected
                                                      : TextId::FolderIsNotSelected;
    const unsigned own = state % 2 ? TextId::YouChoseItYourself : TextId::ItFollowsWhatYouChoseAround;
    return FormatBrandingText(TextId::InsertLineInsertInsert,
                              {GetItemText(item), LoadBrandingText(selection), LoadBrandingText(own)});
}

void ShellTree::OnMotion(wxMouseEvent& event)
{
    event.Skip();
    int flags = 0;
    const wxTreeItemId item = HitTest(event.GetPosition(), flags);
    if (item.IsOk() && (flags & (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL))) {
        // Still over the same item: setting the tip again at every movement would disturb the one
        // on show.
        if (item == tipItem)
            return;
        tipItem = item;
        UnsetToolTip();
        const wxString tip = GetItemToolTip(item);
        if (!tip.empty())
            SetToolTip(tip);
        return;
    }
    UnsetToolTip();
    tipItem = wxTreeItemId();
}

void ShellTree::OnLeftDown(wxMouseEvent& event)
{
    event.Skip();
    if (!CanToggle() || readOnly)
        return;
    int flags = 0;
    // The hit test dresses the row first, so even a first click on a row finds its box where it is
    // drawn.
    const wxTreeItemId item = HitTest(event.GetPosition(), flags);
    if (item.IsOk() && (flags & wxTREE_HITTEST_ONITEMSTATEICON))
        ToggleItem(item);
}

void ShellTree::OnChar(wxKeyEvent& event)
{
    if (readOnly || !keys.Toggles(event.GetKeyCode())) {
        // The toolkit's keys expand the focused item only if it shows a button.
        Dress(GetFocusedItem());
        event.Skip();
        return;
    }
    const wxTreeItemId selected = GetSelection();
    // A toggle key is consumed even when nothing can be toggled at the moment, so the toolkit does
    // not act on it.
    if (CanToggle() && selected.IsOk())
        ToggleItem(selected);
}

void ShellTree::OnRightUp(wxMouseEvent& event)
{
    event.Skip();
    int flags = 0;
    HitTest(event.GetPosition(), flags);
    // A click on an item has its menu from OnItemRightClick; only the empty area is served here,
    // with no item.
    if (flags & wxTREE_HITTEST_NOWHERE)
        ShowItemMenu(wxTreeItemId(), wxDefaultPosition);
}

void ShellTree::OnItemRightClick(wxTreeEvent& event)
{
    ShowItemMenu(event.GetItem(), wxDefaultPosition);
}

void ShellTree::OnContextMenu(wxContextMenuEvent& event)
{
    // A click has its menu from the mouse handlers already.
    if (event.GetPosition() == wxDefaultPosition)
        ShowKeyboardMenu();
}

void ShellTree::OnKeyDown(wxKeyEvent& event)
{
    // The toolkit's tree answers this key with an event of its own.
    if (event.GetKeyCode() == WXK_MENU && event.GetModifiers() == wxMOD_NONE)
        ShowKeyboardMenu();
    else
        event.Skip();
}

void ShellTree::ShowKeyboardMenu()
{
    const wxTreeItemId selected = GetSelection();
    wxRect rect;
    // The menu opens under the selected row's text, or in the top left corner and without an item
    // when nothing is selected.
    if (selected.IsOk() && GetBoundingRect(selected, rect, true))
        ShowItemMenu(selected, rect.GetBottomLeft());
    else
        ShowItemMenu(wxTreeItemId(), wxPoint(0, 0));
}

void ShellTree::ShowItemMenu(const wxTreeItemId& item, const wxPoint& position)
{
    if (!model || !GetNetworkShareSupport())
        return;
    wxMenu menu;
    menu.Append(AddShareId, LoadBrandingText(TextId::AddNetworkShare));
    // Network paths begin with two backslashes. An invalid item has an empty path and is offered
    // only the adding of a share.
    if (GetItemPath(item).StartsWith(L"\\\\")) {
        menu.Append(EditShareId, LoadBrandingText(IsPlaceholder(item) ? TextId::Connect : TextId::ChangeAccount));
        menu.Append(RemoveShareId, LoadBrandingText(TextId::RemoveNetworkShare));
    }
    // Kept for OnShareMenu, because the command event carries only the menu id. It must be set
    // before PopupMenu, during which the command arrives.
    menuItem = item;
    PopupMenu(&menu, position);
}

void ShellTree::OnShareMenu(wxCommandEvent& event)
{
    if (!resources.shares)
        return;
    const wxString path = GetItemPath(menuItem);
    switch (event.GetId()) {
    case AddShareId:
        AddOrConnectShare(wxString());
        break;
    case EditShareId:
        if (IsPlaceholder(menuItem)) {
            AddOrConnectShare(path);
            break;
        }
        {
            AddShareDialog dialog(this, path);
            if (GetPrompter().ShowModal(dialog) == wxID_OK)
                resources.shares->AddShare(path, dialog.GetUserName(), dialog.GetPassword());
        }
        PostChange();
        break;
    case RemoveShareId:
        if (!menuItem.IsOk())
            break;
        // The model is not null here, as the menu opens only with one. The path was copied above,
        // so it outlives the row deleted below.
        model->DeselectPath(path, false, true);
        resources.shares->RemoveShare(path);
        Delete(menuItem);
        // The row no longer exists, so the stored item must not be used by a later command.
        menuItem = wxTreeItemId();
        PostChange();
        break;
    default:
        break;
    }
}

void ShellTree::AddOrConnectShare(const wxString& path)
{
    AddShareDialog dialog(this, path);
    if (GetPrompter().ShowModal(dialog) != wxID_OK) {
        PostChange();
        return;
    }
    const wxString share = dialog.GetSharePath();
    const wxTreeItemId root = GetRootItem();
    wxTreeItemId existing;
    wxTreeItemIdValue cookie;
    // Looks for the share's present row, which the new one replaces; it may be a placeholder.
    for (wxTreeItemId child = GetFirstChild(root, cookie); child.IsOk() && !existing.IsOk();
         child = GetNextChild(root, cookie)) {
        if (GetItemPath(child) == share)
            existing = child;
    }
    std::unique_ptr<ShellItem> item;
    {
        wxBusyCursor busy;
        item = std::make_unique<ShellItem>(share);
        // The share is first tried as it is. Only if that fails is a connection opened with the
        // account entered, 0 meaning success, and the item is then built again, since the first
        // one was read without the connection.
        if (item->IsPathSource() &&
            AddNetworkShareConnection(dialog.GetUserName(), dialog.GetPassword(), share) == 0) {
            resources.shares->NoteOpenedConnection(share);
            item = std::make_unique<ShellItem>(share);
        }
    }
    // Still unreachable: the rows and the stored shares stay as they were.
    if (item->IsPathSource()) {
        ShowMessage(this, FormatBrandingText(TextId::NetworkShareCannotBeReached, {share}),
                    LoadBrandingText(TextId::NetworkShareUnreachable), wxOK | wxICON_EXCLAMATION);
        return;
    }
    // Added before the old row is deleted, so a placeholder disappears only once its share has
    // been reached.
    const wxTreeItemId added = AppendShellItem(root, *item);
    if (existing.IsOk())
        Delete(existing);
    resources.shares->AddShare(share, dialog.GetUserName(), dialog.GetPassword());
    SelectItem(added);
    PostChange();
}

void ShellTree::PostChange()
{
    wxShellTreeChangeEvent change(GetId());
    change.SetEventObject(this);
    // Queued rather than handled at once, so listeners run after the current handler has finished
    // changing the tree.
    GetEventHandler()->AddPendingEvent(change);
}
