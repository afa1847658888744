/*
 * Shows one shell folder at a time, and every way of opening one in the window ends in OpenList:
 * typed names come through Open, while the tree, the list and BrowseObject hand over copies of
 * item id lists. OpenList binds the folder, sorts its children, fills the list and the parallel
 * rows vector, then starts a worker that asks the icon overlays about the files. The worker's
 * answers return to the GUI thread through CallAfter and count only while the listing number is
 * still theirs. Item id lists are raw pointers with one owner each, so most calls here either take
 * a list over or clone it first.
 */
#include "shell/host/explorer_frame.h"

#include "platform/com/com_pointer.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/item_id_list.h"
#include "shell/host/shell_context_menu.h"
#include "shell/host/shell_display_name.h"
#include "shell/host/shell_folder_layout.h"
#include "shell/host/shell_overlays.h"

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The shell's calls name their owner by the window itself; the window
// backend finds it among ours.
HWND OwnerHandle(wxWindow* window)
{
    return reinterpret_cast<HWND>(window);
}

const std::wstring MyComputerParsingName = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
// These two are positions in the image lists, so Build must add the folder's bitmap first and the
// file's second.
constexpr int FolderImage = 0;
constexpr int FileImage = 1;

// A tree item's folder, as an absolute list the item owns.
class FolderData : public wxTreeItemData {
public:
    // Takes the list over. The tree deletes an item's data along with the item, which frees the
    // list, and a copy of this object would free it twice.
    explicit FolderData(PIDLIST_ABSOLUTE list) : list(list) {}
    ~FolderData() override { ILFree(list); }
    FolderData(const FolderData&) = delete;
    FolderData& operator=(const FolderData&) = delete;

    const PIDLIST_ABSOLUTE list;
};

// A failure at either step leaves the result null, which callers test with Get().
ComPointer<IShellFolder> BindFolder(PCIDLIST_ABSOLUTE list)
{
    ComPointer<IShellFolder> desktop;
    ComPointer<IShellFolder> folder;
    if (FAILED(SHGetDesktopFolder(reinterpret_cast<IShellFolder**>(desktop.Out()))))
        return folder;
    // The empty list is the desktop itself, and BindToObject only binds to something below the
    // folder it is called on.
    if (ILIsEmpty(list))
        desktop->QueryInterface(IID_IShellFolder, folder.Out());
    else
        desktop->BindToObject(list, nullptr, IID_IShellFolder, folder.Out());
    return folder;
}

// The parsing and normal names of an absolute list, from its parent.
std::pair<std::wstring, std::wstring> NamesOf(PCIDLIST_ABSOLUTE list)
{
    // The desktop is the root of the namespace, so an absolute list is also a list relative to it
    // and the desktop can name it whole. Without a desktop both names are empty.
    ComPointer<IShellFolder> desktop;
    if (FAILED(SHGetDesktopFolder(reinterpret_cast<IShellFolder**>(desktop.Out()))))
        return {};
    return {DisplayNameOf(desktop.Get(), list, SHGDN_FORPARSING), DisplayNameOf(desktop.Get(), list, SHGDN_NORMAL)};
}

// Where a user reads or types a path, it is the Linux one; the shell's
// parsing names stay in Windows form. Names that are no drive's path (the
// shell's own folders) stay as they are.
std::wstring ShownName(const std::wstring& parsingName)
{
    std::string posix;
    // The letter test matters because "::{20D04FE0-...}" has a colon in second place too;
    // "C:\Temp" passes, the shell folder's name does not.
    const bool onDrive = parsingName.size() >= 2 && parsingName[1] == L':' && std::iswalpha(parsingName[0]);
    return onDrive && ToPosixPath(parsingName, posix) ? FromUtf8(posix) : parsingName;
}

std::wstring ParsingNameOf(const std::wstring& typed)
{
    // The way back from ShownName: only a name starting with a slash is converted. Drive paths,
    // shell folder names and a path that cannot be converted go to the shell as typed.
    std::wstring windowsPath;
    return typed.starts_with(L"/") && FromPosixPath(ToUtf8(typed), windowsPath) ? windowsPath : typed;
}

// The item is relative to the folder listed and is not freed with the struct, so sorting may copy
// a Child freely; whoever called ListChildren frees each item once.
struct Child {
    PITEMID_CHILD item;
    std::wstring name;
    bool isFolder;
};

// The folder's children (folders only when asked), each id owned by the
// caller; refusal gets the folder's answer when it lists none.
std::vector<Child> ListChildren(IShellFolder* folder, bool foldersOnly, HRESULT* refusal = nullptr)
{
    std::vector<Child> children;
    ComPointer<IEnumIDList> items;
    const SHCONTF flags = foldersOnly ? SHCONTF_FOLDERS : SHCONTF_FOLDERS | SHCONTF_NONFOLDERS;
    const HRESULT listed = folder->EnumObjects(nullptr, flags, reinterpret_cast<IEnumIDList**>(items.Out()));
    // A folder may also succeed with S_FALSE and no enumerator when it has nothing to list; that
    // counts as an empty folder, not as a refusal.
    if (refusal)
        *refusal = FAILED(listed) ? listed : S_OK;
    if (FAILED(listed) || !items.Get())
        return children;
    PITEMID_CHILD item;
    while (items->Next(1, &item, nullptr) == S_OK) {
        // The mask goes in as the question and comes back as the answer: the folder clears the bit
        // for an item that is no folder.
        SFGAOF attributes = SFGAO_FOLDER;
        LPCITEMIDLIST one[] = {item};
        folder->GetAttributesOf(1, one, &attributes);
        children.push_back({item, DisplayNameOf(folder, item, SHGDN_INFOLDER), (attributes & SFGAO_FOLDER) != 0});
    }
    return children;
}

// A menu item's bitmap (32-bit, of a check mark's size) as the toolkit's.
wxBitmap MenuBitmap(HBITMAP bitmap)
{
    const int side = GetSystemMetrics(SM_CXMENUCHECK);
    std::vector<std::uint32_t> pixels(std::size_t(side * side));
    // GetBitmapBits returns the bytes it copied. For a side of 16 that must be 16 * 16 * 4 = 1024,
    // so a bitmap with fewer is refused instead of being drawn half empty.
    if (!bitmap || side <= 0 || GetBitmapBits(bitmap, LONG(pixels.size() * 4), pixels.data()) != LONG(pixels.size() * 4))
        return wxNullBitmap;
    wxImage image(side, side);
    for (int index = 0; index < side * side; ++index) {
        const std::uint32_t pixel = pixels[std::size_t(index)];
        // The pixels lie row by row: with a side of 16, index 18 is column 2 of row 1. A pixel
        // 0x00FF8000 gives red 255, green 128 and blue 0; the top byte is not used.
        image.SetRGB(index % side, index / side, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
    return wxBitmap(image);
}

// The model as the toolkit's menu: separators, texts with their ids and
// bitmaps.
std::unique_ptr<wxMenu> MenuOfModel(HMENU model)
{
    auto shown = std::make_unique<wxMenu>();
    for (int position = 0; position < GetMenuItemCount(model); ++position) {
        const MenuItem* item = GetMenuItemModel(model, position);
        if (item->separator) {
            shown->AppendSeparator();
            continue;
        }
        // An extension's item without a text cannot be shown or chosen.
        if (item->text.empty())
            continue;
        // The item keeps the model's id, so the toolkit's selection can go straight to Invoke in
        // ShowContextMenu.
        auto* entry = new wxMenuItem(shown.get(), int(item->id), wxString(item->text));
        if (const wxBitmap bitmap = MenuBitmap(item->unchecked); bitmap.IsOk())
            entry->SetBitmap(bitmap);
        // The menu owns the entry from here on, which is why it is made with a plain new.
        shown->Append(entry);
    }
    return shown;
}

} // namespace

ExplorerFrame::ExplorerFrame(const std::wstring& parsingName)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(760, 480))
{
    // The controls must exist first: Open writes to the address field, the list and the status
    // bar.
    Build();
    if (!Open(parsingName))
        Open(MyComputerParsingName);
}

ExplorerFrame::ExplorerFrame(PCIDLIST_ABSOLUTE opened)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(760, 480))
{
    Build();
    // OpenList takes its argument over and frees it on failure, while the list passed in remains
    // the caller's; hence the clone.
    if (!OpenList(ILClone(opened)))
        Open(MyComputerParsingName);
}

void ExplorerFrame::Build()
{
    // The overlays' icons are PNG images; the worker that reads them may
    // not register the decoder itself.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    auto* panel = new wxPanel(this);
    address = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    splitter = new wxSplitterWindow(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE);
    tree = new wxTreeCtrl(splitter, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxTR_SINGLE);
    list = new wxListCtrl(splitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_LIST | wxLC_SINGLE_SEL);
    const wxSize iconSize(16, 16);
    auto* treeImages = new wxImageList(iconSize.x, iconSize.y);
    treeImages->Add(wxArtProvider::GetBitmap(wxART_FOLDER, wxART_OTHER, iconSize));
    // Assign, unlike Set, makes the control the owner of the image list, so nothing here deletes
    // it.
    tree->AssignImageList(treeImages);
    auto* listImages = new wxImageList(iconSize.x, iconSize.y);
    listImages->Add(wxArtProvider::GetBitmap(wxART_FOLDER, wxART_OTHER, iconSize));
    listImages->Add(wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER, iconSize));
    list->AssignImageList(listImages, wxIMAGE_LIST_SMALL);
    splitter->SplitVertically(tree, list, 240);
    splitter->SetMinimumPaneSize(80);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(address, 0, wxEXPAND | wxALL, 4);
    sizer->Add(splitter, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
    panel->SetSizer(sizer);
    CreateStatusBar();

    // The tree below My Computer, its first level open.
    const wxTreeItemId hiddenRoot = tree->AddRoot(wxEmptyString);
    PIDLIST_ABSOLUTE computer = nullptr;
    if (SUCCEEDED(SHGetFolderLocation(nullptr, CSIDL_DRIVES, nullptr, 0, &computer))) {
        // The new FolderData owns computer from here on. With the root hidden, this item appears
        // as the top of the tree.
        const wxTreeItemId top =
            tree->AppendItem(hiddenRoot, NamesOf(computer).second, FolderImage, -1, new FolderData(computer));
        // Filled by hand, since OnTreeExpanding is not bound yet when Expand runs.
        FillTreeChildren(top);
        tree->Expand(top);
    }

    // Bound after the tree is set up, so that the expansion above does not reach the handlers.
    address->Bind(wxEVT_TEXT_ENTER, &ExplorerFrame::OnAddressEntered, this);
    tree->Bind(wxEVT_TREE_ITEM_EXPANDING, &ExplorerFrame::OnTreeExpanding, this);
    tree->Bind(wxEVT_TREE_SEL_CHANGED, &ExplorerFrame::OnTreeSelected, this);
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &ExplorerFrame::OnListActivated, this);
    list->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &ExplorerFrame::OnListRightClick, this);
}

ExplorerFrame::~ExplorerFrame()
{
    // A std::thread destroyed while joinable ends the program, and the worker still needs this
    // window to queue its answer.
    if (overlayWorker.joinable())
        overlayWorker.join();
    FreeRows();
    ILFree(folder);
}

bool ExplorerFrame::Open(const std::wstring& parsingName)
{
    PIDLIST_ABSOLUTE parsed = nullptr;
    // No list is left to free on either failure: a name that does not parse yields none, and
    // OpenList frees the one it refuses.
    if (FAILED(SHParseDisplayName(ParsingNameOf(parsingName).c_str(), nullptr, &parsed, 0, nullptr)) ||
        !OpenList(parsed)) {
        // The address field still holds what the user typed; it is empty only before a first
        // folder has opened, and then the name asked for is shown.
        SetStatusText(address->GetValue().empty() ? wxString(parsingName) : address->GetValue());
        return false;
    }
    return true;
}

// Binding is the one step that returns false, and it comes before the list is touched, which keeps
// the window unchanged on failure. A folder that binds but refuses to be listed is opened all the
// same, with no rows and the reason in the status bar.
bool ExplorerFrame::OpenList(PIDLIST_ABSOLUTE opened)
{
    ComPointer<IShellFolder> shown = BindFolder(opened);
    if (!shown.Get()) {
        ILFree(opened);
        return false;
    }
    HRESULT refusal = S_OK;
    std::vector<Child> children = ListChildren(shown.Get(), false, &refusal);
    const ShellFolderLayout layout = LayoutOf(shown.Get());
    // Folders first, each group in the folder's own order.
    std::stable_sort(children.begin(), children.end(), [&](const Child& first, const Child& second) {
        if (first.isFolder != second.isFolder)
            return first.isFolder;
        // A negative direction turns the order round: a comparison of 1 times -1 is below zero, so
        // the item that compared as later comes first. Items that compare equal keep the order the
        // folder listed them in.
        return CompareItems(shown.Get(), layout.sortColumn, first.item, second.item) * layout.direction < 0;
    });
    list->ClearAll();
    FreeRows();
    // Comes after ClearAll, which removes the columns too, and before the rows, which need the
    // view and its columns in place.
    ShowColumns(layout);
    ComPointer<IShellFolder2> details;
    // Outside report view details stays null, and the column loop below then does nothing.
    if (list->InReportView())
        shown->QueryInterface(IID_IShellFolder2, details.Out());
    for (const Child& child : children) {
        // The size of rows before push_back is both the row's position and its item data, which
        // ties each line of the list to its entry in rows.
        const long row = list->InsertItem(long(rows.size()), child.name, child.isFolder ? FolderImage : FileImage);
        list->SetItemData(row, long(rows.size()));
        rows.push_back(ILCombine(opened, child.item));
        // Starts at column 0, so in report view the folder's own text replaces the name given to
        // InsertItem.
        for (int column = 0; details.Get() && column < list->GetColumnCount(); ++column)
            list->SetItem(row, column, DetailTextOf(details.Get(), child.item, layout.columns[std::size_t(column)].index));
    }
    // ILCombine copied each item into its row's absolute list, so the relative ones can go.
    for (Child& child : children)
        ILFree(child.item);
    const long index = long(rows.size());
    // The new folder is stored before the old one is freed; opened belongs to the window from here
    // on.
    ILFree(std::exchange(folder, opened));
    const auto [parsing, normal] = NamesOf(folder);
    // ChangeValue sets the text without sending a text event, as SetValue would.
    address->ChangeValue(ShownName(parsing));
    SetTitle(normal);
    SetStatusText(refusal == E_ACCESSDENIED ? wxString("Only administrators may see what this folder holds.")
                  : FAILED(refusal)         ? wxString::Format("This folder cannot be listed (0x%08x).", unsigned(refusal))
                                            : wxString::Format("%ld", index));
    StartOverlays();
    return true;
}

void ExplorerFrame::ShowColumns(const ShellFolderLayout& layout)
{
    // Details when the view asks for them, or when it leaves the mode to
    // the window and the folder has columns to show.
    const bool details = !layout.columns.empty() && (layout.mode == FVM_DETAILS || layout.mode == 0);
    list->SetSingleStyle(wxLC_LIST, !details);
    list->SetSingleStyle(wxLC_REPORT, details);
    if (!details)
        return;
    const int characterWidth = list->GetCharWidth();
    for (const ShellFolderColumn& column : layout.columns) {
        // The title always fits with four characters to spare: at 8 pixels a character, a column
        // of 10 characters asks for 80, but a title 70 wide asks for 70 + 32 = 102 and wins.
        const int width = std::max(column.widthInCharacters * characterWidth,
                                   list->GetTextExtent(column.title).x + 4 * characterWidth);
        // Columns are appended in the layout's order, which OpenList relies on when it uses a
        // column's position as an index into layout.columns.
        list->AppendColumn(column.title, column.rightAligned ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT, width);
    }
}

void ExplorerFrame::StartOverlays()
{
    // Assigning to a std::thread that is still joinable ends the program, so the previous worker
    // is waited for, and the GUI thread with it.
    if (overlayWorker.joinable())
        overlayWorker.join();
    // Rows and paths are copied here, on the GUI thread, so that the worker touches neither the
    // list control nor rows.
    std::vector<std::pair<long, std::wstring>> files;
    for (long row = 0; row < list->GetItemCount(); ++row) {
        wchar_t path[MAX_PATH];
        wxListItem item;
        item.SetId(row);
        item.SetMask(wxLIST_MASK_IMAGE);
        // Folders are left out by their image, and so are items for which the shell has no file
        // system path.
        if (list->GetItem(item) && item.GetImage() == FileImage && SHGetPathFromIDListW(rows[std::size_t(row)], path))
            files.emplace_back(row, path);
    }
    // Counted up even when there are no files to ask about, so that an answer still queued for the
    // previous folder is dropped.
    const unsigned forListing = ++listing;
    if (files.empty())
        return;
    overlayWorker = std::thread([this, forListing, files = std::move(files)] {
        const ShellOverlays overlays;
        std::vector<OverlayClaim> claims;
        std::map<wxString, wxImage> icons;
        for (const auto& [row, path] : files) {
            const int claimed = overlays.Claim(path);
            if (claimed < 0)
                continue;
            const wxString name = overlays.GetIdentifiers()[std::size_t(claimed)].name;
            claims.push_back({row, name});
            // An icon is loaded once per overlay, at its first claim, in the size of the list's
            // own icons.
            if (icons.count(name) == 0)
                icons[name] = overlays.LoadIcon(std::size_t(claimed), 16);
        }
        // Controls may only be changed on the GUI thread; CallAfter queues the call there and lets
        // the worker end without waiting for it.
        CallAfter([this, forListing, claims = std::move(claims), icons = std::move(icons)] {
            ApplyOverlays(forListing, claims, icons);
        });
    });
}

void ExplorerFrame::ApplyOverlays(unsigned forListing, const std::vector<OverlayClaim>& claims,
                                  const std::map<wxString, wxImage>& icons)
{
    // Row numbers mean something only within their own listing: answers for listing 3 that arrive
    // once listing 4 is shown would mark the wrong files.
    if (forListing != listing)
        return;
    wxImageList* images = list->GetImageList(wxIMAGE_LIST_SMALL);
    for (const OverlayClaim& claim : claims) {
        // Composed images stay in the list's image list from folder to folder, so each overlay is
        // drawn over the file icon once and found by name afterwards.
        auto image = overlayImages.find(claim.overlay);
        if (image == overlayImages.end()) {
            const auto icon = icons.find(claim.overlay);
            // A file whose overlay icon did not load keeps the plain icon; nothing is cached, so
            // the next listing tries again.
            if (icon == icons.end() || !icon->second.IsOk())
                continue;
            wxImage file = images->GetBitmap(FileImage).ConvertToImage();
            // Composing needs an alpha channel in the target as well; InitAlpha derives it from
            // the mask if there is one and otherwise makes the image opaque.
            if (!file.HasAlpha())
                file.InitAlpha();
            file.Paste(icon->second, 0, 0, wxIMAGE_ALPHA_BLEND_COMPOSE);
            // Add returns the new image's position. The first overlay gets 2, after the folder's
            // and the file's images.
            image = overlayImages.emplace(claim.overlay, images->Add(wxBitmap(file))).first;
        }
        list->SetItemImage(claim.row, image->second);
    }
}

// The parent must carry a FolderData, as every item below the hidden root does. A folder that
// cannot be bound or listed simply gets no children.
void ExplorerFrame::FillTreeChildren(const wxTreeItemId& parent)
{
    auto* data = static_cast<FolderData*>(tree->GetItemData(parent));
    ComPointer<IShellFolder> parentFolder = BindFolder(data->list);
    if (!parentFolder.Get())
        return;
    for (const Child& child : ListChildren(parentFolder.Get(), true)) {
        PIDLIST_ABSOLUTE absolute = ILCombine(data->list, child.item);
        ILFree(child.item);
        // The item's data takes the absolute list over; the relative one was only needed to build
        // it.
        const wxTreeItemId item = tree->AppendItem(parent, child.name, FolderImage, -1, new FolderData(absolute));
        // Filled when opened; the button shows until then.
        tree->SetItemHasChildren(item, true);
    }
}

void ExplorerFrame::OnAddressEntered(wxCommandEvent&)
{
    Open(address->GetValue().ToStdWstring());
}

void ExplorerFrame::OnTreeExpanding(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    // No direct children means the item was not filled yet, so each folder is read at its first
    // opening and not again once it has children. One that turns out empty loses its button.
    if (tree->GetChildrenCount(item, false) == 0) {
        FillTreeChildren(item);
        tree->SetItemHasChildren(item, tree->GetChildrenCount(item, false) > 0);
    }
}

void ExplorerFrame::OnTreeSelected(wxTreeEvent& event)
{
    // Cloned because the tree item keeps its own list for later selections.
    if (auto* data = static_cast<FolderData*>(tree->GetItemData(event.GetItem())))
        OpenList(ILClone(data->list));
}

void ExplorerFrame::OnListActivated(wxListEvent& event)
{
    const auto row = std::size_t(event.GetData());
    // The clone is essential: OpenList frees all of rows before it is done with the list it was
    // given. A file's image is never FolderImage, with or without an overlay, so files are not
    // opened here.
    if (event.GetImage() == FolderImage && row < rows.size())
        OpenList(ILClone(rows[row]));
}

void ExplorerFrame::OnListRightClick(wxListEvent& event)
{
    ShowContextMenu(event.GetIndex(), event.GetPoint());
}

void ExplorerFrame::ShowContextMenu(long row, const wxPoint& point)
{
    if (row < 0 || row >= list->GetItemCount())
        return;
    const auto index = std::size_t(list->GetItemData(row));
    if (index >= rows.size())
        return;
    // The last id of the row's absolute list is the item relative to the folder shown, the form a
    // folder expects for its children. It points into the row's list and is no copy.
    const ShellContextMenu menu(folder, {ILFindLastID(rows[index])}, OwnerHandle(this));
    if (GetMenuItemCount(menu.GetMenu()) == 0)
        return;
    const std::unique_ptr<wxMenu> shown = MenuOfModel(menu.GetMenu());
    const int chosen = list->GetPopupMenuSelectionFromUser(*shown, point);
    // wxID_NONE means the menu was closed without a choice.
    if (chosen != wxID_NONE)
        menu.Invoke(UINT(chosen), OwnerHandle(this));
}

std::int64_t ExplorerFrame::OnWindowMessage(std::uint32_t message, std::uint64_t, std::int64_t)
{
    // Cast to the interface first, so that the number holds the address of the IShellBrowser part,
    // which is what the receiver turns it back into.
    return message == WM_GETISHELLBROWSER ? reinterpret_cast<std::int64_t>(static_cast<IShellBrowser*>(&browser)) : 0;
}

HRESULT ExplorerFrame::Browser::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IShellBrowser)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IShellBrowser*>(this);
    // No AddRef here: the browser is a member of the window, its counts are constants, and
    // releasing it never destroys it.
    return S_OK;
}

HRESULT ExplorerFrame::Browser::BrowseObject(PCIDLIST_ABSOLUTE opened, UINT flags)
{
    if (!opened)
        return E_INVALIDARG;
    // Holds the combined list until the function returns, since opened points into it from the
    // next lines on.
    const OwnedItemIdList relative(flags & SBSP_RELATIVE ? ILCombine(frame.folder, opened) : nullptr);
    if (flags & SBSP_RELATIVE)
        opened = relative.get();
    // A null argument has already been turned away, so null here means that ILCombine could not
    // allocate.
    if (!opened)
        return E_OUTOFMEMORY;
    // In place, a folder that does not open is reported as E_FAIL and the window stays as it was;
    // a new window falls back to My Computer through its constructor instead.
    ExplorerFrame* shown = &frame;
    if (flags & SBSP_NEWBROWSER)
        shown = new ExplorerFrame(opened);
    else if (!frame.OpenList(ILClone(opened)))
        return E_FAIL;
    // Without either flag the tree stays as it is; with both, explore mode wins.
    if (flags & (SBSP_OPENMODE | SBSP_EXPLOREMODE))
        shown->ShowFolderTree((flags & SBSP_EXPLOREMODE) != 0);
    // A new window appears only now, with its folder and its panes already settled.
    if (shown != &frame)
        shown->Show();
    return S_OK;
}

bool ExplorerFrame::IsFolderTreeShown() const
{
    return splitter->IsSplit();
}

void ExplorerFrame::ShowFolderTree(bool shown)
{
    if (shown && !splitter->IsSplit()) {
        // Unsplit hid the tree when it was taken out, so it has to be shown again before the
        // split. The sash returns to 240, not to where the user had left it.
        tree->Show();
        splitter->SplitVertically(tree, list, 240);
    } else if (!shown && splitter->IsSplit()) {
        // Names the pane to remove; the list then fills the whole splitter.
        splitter->Unsplit(tree);
    }
}

void ExplorerFrame::FreeRows()
{
    for (PIDLIST_ABSOLUTE row : rows)
        ILFree(row);
    // Emptied at once, so the destructor cannot free the same lists again and the next listing
    // numbers its rows from 0.
    rows.clear();
}
