/*
 * Fills, draws, sorts and switches the rows of a virtual list. The Set methods replace the rows
 * and AddFileRecords appends to them; FinishFill then tells the toolkit the new count, and drawing
 * comes back through the OnGetItem callbacks, where a row's ShellItem is made on first need. A
 * click on a box or a toggling key leads to ToggleRow, which changes the model or the tree, and
 * then to PostChange, which tells the owner. The flags in dimmed go by row index, so whatever
 * reorders rows must reorder them too.
 */
#include "conf/selection/file_list.h"

#include "client/text/locale_pictures.h"
#include "client/text/size_formatting.h"
#include "conf/app/shell_items.h"
#include "conf/app/system_image_list.h"
#include "conf/model/selected_files.h"
#include "conf/selection/selection_events.h"
#include "platform/drives/display_path.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "stores/selection/graylist.h"
#include "stores/selection/selection_state.h"

#include <wx/datetime.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

constexpr wxWindowID FileListId = 102;
constexpr unsigned HeaderTextIds[FileList::ColumnCount] = {TextId::FileListName, TextId::InFolder, TextId::FileListSize,
                                                           TextId::FileListType, TextId::FileListDateModified};
constexpr int ColumnWidths[FileList::ColumnCount] = {120, 100, 70, 70, 105};
enum Column { NameColumn, FolderColumn, SizeColumn, TypeColumn, ModifiedColumn };

// The folder of a path, a drive root with its backslash.
wxString FolderOf(const wxString& path)
{
    // The search runs from the end: "C:\Docs\a.txt" gives "C:\Docs", while "C:\a.txt" gives "C:",
    // which gets its backslash back below.
    const int separator = path.Find('\\', true);
    if (separator == wxNOT_FOUND)
        return wxString();
    wxString folder = path.Left(size_t(separator));
    if (folder.length() == 2 && folder[1] == ':')
        folder += '\\';
    return folder;
}

// Selected states (by the path itself or a folder above it) show the
// checked box, every other state the empty one.
bool IsChecked(int state)
{
    return state == SelectionState::MarkedByEveryChild || state == SelectionState::FullyMarked;
}

// An enabled row gets 2 for an empty box and 4 for a checked one, a disabled row 5 and 7. A state
// out of range, such as the -1 of PathState, gives 0 and so no box.
int StateImage(int state, bool disabled)
{
    if (state < 0 || state >= SelectionState::Count)
        return 0;
    const int base = IsChecked(state) ? 3 : 1;
    return disabled ? base + 4 : base + 1;
}

// What a row sorts by in a column: its text folded to lower case once, so
// that the comparisons of a sort neither ask the item nor fold again, or
// its number.
struct SortKey {
    wxString text;
    std::int64_t number = 0;
};

// Each column fills either the text or the number and leaves the other at its default, which is
// equal in all keys of one sort; CompareKeys can therefore compare both without knowing the
// column.
SortKey KeyOf(ShellItem& item, int column)
{
    switch (column) {
    case NameColumn:
        return {item.GetDisplayName().Lower()};
    case FolderColumn:
        return {item.GetPath().Lower()};
    case SizeColumn:
        return {wxString(), item.GetSize()};
    case TypeColumn:
        return {item.GetTypeName().Lower()};
    default:
        return {wxString(), item.GetModifiedTime()};
    }
}

// Negative when first sorts before second.
int CompareKeys(const SortKey& first, const SortKey& second)
{
    if (const int text = first.text.compare(second.text); text != 0)
        return text;
    // Compared rather than subtracted, as a 64-bit difference may not fit the int returned.
    return first.number < second.number ? -1 : first.number > second.number ? 1 : 0;
}

} // namespace

FileList::FileList(wxWindow* parent, SelectedFiles* model, PathSelectionTree* tree, bool perFile, bool readOnly,
                   bool treeMode, SystemImageList* smallImages, wxImageList* stateImages)
    : CheckListCtrl(parent, FileListId, wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL, L"listCtrl"),
      model(model),
      tree(tree),
      perFile(perFile),
      readOnly(readOnly),
      treeMode(treeMode),
      smallImages(smallImages),
      dateTimeFormat(GetLocaleDateFormat() + wxS(" ") + GetLocaleTimeFormat())
{
    dimmedAttr.SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    SetIconImages(smallImages);
    // Without a model or tree mode PathState has nothing to ask, so the list gets no check boxes.
    if (model || treeMode)
        SetStateImages(stateImages);
    for (int column = 0; column < ColumnCount; ++column)
        AppendColumn(LoadBrandingText(HeaderTextIds[column]), wxLIST_FORMAT_LEFT, ColumnWidths[column]);
    SetStretchingColumns({NameColumn, FolderColumn});
    SetItemCount(0);
    UpdateSortArrows();

    Bind(wxEVT_LEFT_DOWN, &FileList::OnLeftDown, this);
    Bind(wxEVT_LIST_COL_CLICK, &FileList::OnColumnClick, this);
    Bind(wxEVT_CHAR, &FileList::OnChar, this);
}

void FileList::Clear()
{
    // Dropping the binding makes the next fill bind its folder anew, even if it is the same one.
    ForgetFolder();
    SetItemCount(0);
    sortStates.fill(0);
    UpdateSortArrows();
    rows.clear();
    dimmed.clear();
}

// Called once rows is complete. The check for empty rows keeps RefreshItems from getting the range
// 0 to -1.
void FileList::FinishFill()
{
    SetItemCount(long(rows.size()));
    if (!rows.empty())
        RefreshItems(0, long(rows.size()) - 1);
    Refresh();
}

void FileList::SetPaths(const wxArrayString& paths)
{
    Clear();
    rows.reserve(paths.size());
    dimmed.reserve(paths.size());
    for (const wxString& path : paths) {
        rows.push_back({path, nullptr});
        // Looked up once per fill, so that drawing a row only reads a flag.
        dimmed.push_back(IsGraylistedPath(path));
    }
    FinishFill();
}

// Leaves dimmed empty, which IsDimmed reads as no row being dimmed.
void FileList::SetPathSet(const PathSet& paths)
{
    Clear();
    rows.reserve(paths.size());
    for (const wxString& path : paths)
        rows.push_back({path, nullptr});
    FinishFill();
}

void FileList::SetItems(const std::vector<ShellItem>& items)
{
    Clear();
    rows.reserve(items.size());
    for (const ShellItem& item : items) {
        // The list keeps its own copy, so the caller's vector need not outlive the call. The path
        // is read before the copy is moved into the row.
        auto copy = std::make_unique<ShellItem>(item);
        const wxString path = copy->GetPath();
        rows.push_back({path, std::move(copy)});
    }
    FinishFill();
}

bool FileList::AddFileRecords(const std::map<wxString, std::pair<std::int64_t, std::int64_t>>& records)
{
    if (records.empty())
        return false;
    // There is no Clear here, so records of successive calls add up. Their items are made at once,
    // from the size and time given.
    for (const auto& [path, details] : records)
        rows.push_back({path, std::make_unique<ShellItem>(path, details.first, details.second)});
    FinishFill();
    return true;
}

// The row is not checked here: callers must pass an index within rows. An item once made stays
// with its row, also through a sort, until the rows are cleared.
ShellItem& FileList::Item(long row) const
{
    FileListRow& entry = rows[size_t(row)];
    if (!entry.item)
        entry.item = MakeItem(entry.path);
    return *entry.item;
}

// Pointer and path go together, because MakeItem takes an equal boundPath to mean that boundFolder
// belongs to it.
void FileList::ForgetFolder() const
{
    if (IShellFolder* folder = boundFolder.Detach())
        folder->Release();
    boundPath.clear();
}

// Only the last folder is remembered: three rows in a row from "C:\Docs" bind it once, but rows
// alternating between two folders bind at every change.
std::unique_ptr<ShellItem> FileList::MakeItem(const wxString& path) const
{
    StatCache* cache = model ? &model->GetStatCache() : nullptr;
    const wxString folder = FolderOf(path);
    if (folder != boundPath) {
        ForgetFolder();
        // Set before binding is tried, so that a folder that fails is not tried again for each
        // following row in it.
        boundPath = folder;
        // A folder that cannot be bound leaves its rows to their paths.
        if (!folder.empty())
            BindToFolder(folder, boundFolder.TypedOut());
    }
    return std::make_unique<ShellItem>(path, boundFolder.Get(), cache);
}

wxString FileList::OnGetItemText(long item, long column) const
{
    if (item < 0 || size_t(item) >= rows.size())
        return wxString();
    ShellItem& shellItem = Item(item);
    switch (column) {
    case NameColumn:
        return shellItem.GetDisplayName();
    case FolderColumn:
        return ToDisplayPath(FolderOf(shellItem.GetPath()).ToStdWstring());
    case SizeColumn:
        // A negative size is shown as 0.
        return FormatKilobytes(std::max<std::int64_t>(shellItem.GetSize(), 0));
    case TypeColumn:
        return shellItem.GetTypeName();
    case ModifiedColumn: {
        // -1 stands for no time and leaves the cell empty; other values are milliseconds since
        // 1970, as wxDateTime takes them.
        const std::int64_t modified = shellItem.GetModifiedTime();
        return modified == -1 ? wxString() : wxDateTime(wxLongLong(modified)).Format(dateTimeFormat);
    }
    default:
        return wxString();
    }
}

int FileList::OnGetItemImage(long item) const
{
    if (item < 0 || size_t(item) >= rows.size())
        return -1;
    // The order counts: the display info is fetched and the image list updated before the icon's
    // index is handed out to be drawn.
    ShellItem& shellItem = Item(item);
    shellItem.FetchDisplayInfo();
    if (smallImages)
        smallImages->Update();
    return shellItem.GetIcon();
}

wxListItemAttr* FileList::OnGetItemAttr(long item) const
{
    return IsDimmed(item) ? &dimmedAttr : nullptr;
}

// The model goes before the tree, and the tree is asked in tree mode alone. With neither the
// result is -1.
int FileList::PathState(const wxString& path, bool& disabled) const
{
    disabled = false;
    if (model) {
        disabled = readOnly || model->IsExcluded(path);
        return perFile ? model->GetFileState(path) : model->GetPathState(path);
    }
    if (treeMode && tree)
        return tree->GetPathState(path);
    return -1;
}

int FileList::OnGetItemStateImage(long item) const
{
    if (item < 0 || size_t(item) >= rows.size())
        return 0;
    bool disabled = false;
    const int state = PathState(rows[size_t(item)].path, disabled);
    return StateImage(state, disabled);
}

// Switches by what the box shows: a checked row is cleared, any other is checked. It posts no
// event; the handlers call PostChange after it.
void FileList::ToggleRow(long row)
{
    if ((!model && !treeMode) || row < 0 || size_t(row) >= rows.size())
        return;
    wxBusyCursor busy;
    const wxString path = rows[size_t(row)].path;
    bool disabled = false;
    const int state = PathState(path, disabled);
    if (model) {
        if (IsChecked(state)) {
            // For a perFile list the file's own mark changes in addition to the path's, not
            // instead of it; the same holds for selecting below.
            if (perFile)
                model->DeselectFile(path, true);
            model->DeselectPath(path, false, true);
        } else {
            if (perFile)
                model->SelectFile(path, true);
            model->SelectPath(path);
        }
    } else if (tree) {
        tree->SetPathState(path, IsChecked(state) ? SelectionState::Unmarked : SelectionState::FullyMarked);
    }
    RefreshItem(row);
}

// The event is queued and handled after the current mouse or key handler has returned. It carries
// the list's id, by which FilesystemPanel binds its handler.
void FileList::PostChange()
{
    wxFileListChangeEvent change(GetId());
    change.SetEventObject(this);
    GetEventHandler()->AddPendingEvent(change);
}

void FileList::OnLeftDown(wxMouseEvent& event)
{
    // Skipped first, so that the toolkit still selects the row whether or not a box was hit.
    event.Skip();
    if (!((model && !model->IsBusy()) || treeMode) || readOnly)
        return;
    const long row = HitTestStateIcon(event.GetPosition());
    if (row < 0)
        return;
    ToggleRow(row);
    PostChange();
}

void FileList::OnChar(wxKeyEvent& event)
{
    if (readOnly || !keys.Toggles(event.GetKeyCode())) {
        event.Skip();
        return;
    }
    // A toggling key is not skipped, so it ends here even when no row is selected or the model is
    // busy.
    const long selected = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (model && !model->IsBusy() && selected >= 0) {
        ToggleRow(selected);
        PostChange();
    }
}

void FileList::OnColumnClick(wxListEvent& event)
{
    const int column = event.GetColumn();
    if (column < 0 || column >= ColumnCount) {
        Refresh();
        return;
    }
    // Only an ascending column turns descending; clicks on one header give 1, 2, 1 and so on, and
    // another header starts at 1.
    SortBy(column, sortStates[size_t(column)] != 1);
}

// The column must be valid, as it indexes sortStates unchecked. Building the keys makes the item
// of every row, so the first sort of a long list costs far more than drawing it.
void FileList::SortBy(int column, bool ascending)
{
    std::vector<size_t> order(rows.size());
    std::vector<SortKey> keys(rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        keys[i] = KeyOf(Item(long(i)), column);
    }
    // Indices are sorted, not rows: sizes 30, 10, 20 ascending give the order 1, 2, 0. Both
    // directions compare strictly, as std::sort requires; negating the ascending result would
    // report equal keys as less than each other.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int compared = CompareKeys(keys[a], keys[b]);
        return ascending ? compared < 0 : compared > 0;
    });
    std::vector<FileListRow> sorted;
    std::vector<bool> sortedDimmed;
    sorted.reserve(rows.size());
    for (size_t index : order) {
        // Moving empties the old row, so nothing may read rows until the sorted vector replaces it
        // below.
        sorted.push_back(std::move(rows[index]));
        if (!dimmed.empty())
            sortedDimmed.push_back(dimmed[index]);
    }
    rows = std::move(sorted);
    dimmed = std::move(sortedDimmed);
    sortStates.fill(0);
    sortStates[size_t(column)] = ascending ? 1 : 2;
    UpdateSortArrows();
    if (!rows.empty())
        RefreshItems(0, long(rows.size()) - 1);
}

void FileList::UpdateSortArrows()
{
    ShowSortStates(sortStates);
}
