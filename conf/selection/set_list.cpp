/*
 * Shows the store's visible backup sets as a virtual check list with name, file count and size.
 * The rows are pointers to the store's sets, so after a set is added, replaced or removed they are
 * collected again before use. A click or key that switches a set goes through CanToggle,
 * ToggleSet, which changes the model's selection, and AfterToggle, which redraws and queues an
 * event for the owner. NewSet and EditSet work on a copy that reaches the store only after the
 * dialogs they need were accepted.
 */
#include "conf/selection/set_list.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/prompter.h"
#include "client/selection/selection_comparison.h"
#include "client/settings/option_accessors.h"
#include "client/text/size_formatting.h"
#include "conf/model/selected_files.h"
#include "conf/selection/selection_events.h"
#include "conf/selection/set_editor_frame.h"
#include "conf/selection/set_wait.h"
#include "conf/selection/visible_sets.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/text/guid_text.h"
#include "stores/selection/backup_set_list.h"
#include "stores/selection/selection_state.h"

#include <wx/artprov.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include <algorithm>

namespace {

// The ids are consecutive because one Bind call covers the range from NewSetId to DeleteSetId.
enum MenuId { NewSetId = 100, EditSetId = 101, DeleteSetId = 102 };
// Positions in the icon list, in the order in which the constructor adds the images; position 0 is
// the clear image.
enum Image { FolderImage = 1, SelectedMarkImage = 2 };
constexpr int FolderOverlay = 1;
constexpr int ColumnWidths[] = {200, 65, 70};
constexpr int DisabledOffset = 3;

// The desktop's folder icon; the branding module's when the theme has none.
wxBitmap FolderIcon()
{
    const wxSize size(SystemSmallIconSize, SystemSmallIconSize);
    const wxBitmap themed = wxArtProvider::GetBitmap(wxART_FOLDER, wxART_LIST, size);
    if (themed.IsOk())
        return themed;
    const wxIcon branded = LoadBrandingIcon(2000, size.x, size.y);
    return branded.IsOk() ? wxBitmap(branded) : wxBitmap(ClearImage());
}

wxBitmap BrandingImage(unsigned id)
{
    // A missing icon gives a clear image rather than none, so the images after it keep their
    // positions.
    const wxIcon icon = LoadBrandingIcon(id, SystemSmallIconSize, SystemSmallIconSize);
    return icon.IsOk() ? wxBitmap(icon) : wxBitmap(ClearImage());
}

std::int64_t FileCount(const BackupSet& set)
{
    return std::int64_t(set.countedPaths.size() + set.countedEntries.size());
}

std::int64_t ByteCount(const BackupSet& set)
{
    return set.countedSize + set.entrySize;
}

// All of a set's counted files are selected.
bool IsAllSelected(int state)
{
    return state == SelectionState::MarkedByEveryChild || state == SelectionState::FullyMarked;
}

} // namespace

SetList::SetList(wxWindow* parent, wxWindowID id, BackupSetList* store, SelectedFiles* model, bool readOnly,
                 const ShellViewResources& resources)
    : CheckListCtrl(parent, id, wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL, L"listCtrl"),
      store(store),
      model(model),
      tooltips(GetTooltips()),
      readOnly(readOnly),
      resources(resources),
      icons(SystemSmallIconSize, SystemSmallIconSize, false, 3)
{
    icons.Add(wxBitmap(ClearImage()));
    icons.Add(FolderIcon());
    icons.Add(BrandingImage(2006));
    SetIconImages(&icons);
    SetOverlayImage(FolderOverlay, SelectedMarkImage);
    SetStateImages(resources.stateImages);
    for (int column = 0; column < 3; ++column) {
        int width = ColumnWidths[column];
        // The text in place of the counts is shown whole.
        if (column > 0 && resources.setCountsClosed)
            width = std::max(width, GetTextExtent(LoadBrandingText(TextId::Hidden)).x + 16);
        // The three heading texts have consecutive ids, in column order.
        AppendColumn(LoadBrandingText(TextId::SetListName + unsigned(column)), wxLIST_FORMAT_LEFT, width);
    }
    SetStretchingColumns({0});

    Bind(wxEVT_LEFT_DOWN, &SetList::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &SetList::OnLeftDClick, this);
    Bind(wxEVT_RIGHT_DOWN, &SetList::OnRightDown, this);
    Bind(wxEVT_LIST_COL_CLICK, &SetList::OnColumnClick, this);
    Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &SetList::OnItemRightClick, this);
    Bind(wxEVT_CONTEXT_MENU, &SetList::OnContextMenu, this);
    Bind(wxEVT_CHAR, &SetList::OnChar, this);
    Bind(wxEVT_MENU, &SetList::OnMenu, this, NewSetId, DeleteSetId);
    TakeRows();
}

void SetList::SetStore(BackupSetList* sets, SelectedFiles* selection)
{
    // Only the pointers change. The rows still point to the sets of the earlier store until Reload
    // collects them again.
    store = sets;
    model = selection;
}

void SetList::TakeRows()
{
    // Starts from the order CollectVisibleSets gives; NewSet and DeleteSet call Resort afterwards
    // to bring back the chosen sorting.
    rows = store ? CollectVisibleSets(store->sets) : std::vector<BackupSet*>();
    SetItemCount(long(rows.size()));
}

void SetList::RedrawRows()
{
    // An empty list has no valid range to refresh; Refresh then redraws the whole control,
    // including the space below the last row.
    if (GetItemCount() > 0)
        RefreshItems(0, GetItemCount() - 1);
    Refresh();
}

void SetList::Reload()
{
    TakeRows();
    RedrawRows();
}

void SetList::RefreshRowCount()
{
    tooltips = GetTooltips();
    // Only the number of visible sets is compared. A change that leaves the number the same needs
    // Reload.
    const size_t visible = store ? CollectVisibleSets(store->sets).size() : 0;
    if (long(visible) != GetItemCount())
        Reload();
}

void SetList::OnExclusionFound(const wxString& path)
{
    if (!model)
        return;
    // Held over the whole loop, since IncludesFile is given the cache for each row.
    StatCacheLock locked(model->GetStatCache());
    for (size_t row = 0; row < rows.size(); ++row) {
        if (rows[row]->IncludesFile(path, model->GetStatCache()))
            RefreshItem(long(row));
    }
}

BackupSet* SetList::GetRowSet(long row) const
{
    // Gives null for -1 and for a row past the end, so results of GetNextItem and HitTest can be
    // passed in unchecked.
    return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)] : nullptr;
}

long SetList::GetSelectedRow() const
{
    return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

bool SetList::CanEditRow(long row) const
{
    const BackupSet* set = GetRowSet(row);
    // A set with entries in vssItems is not offered for editing.
    return set && set->vssItems.GetEntries(nullptr, PathEntriesMode::All).empty();
}

bool SetList::CanDeleteRow(long row) const
{
    const BackupSet* set = GetRowSet(row);
    // CanEditRow comes first because it is false for a null set, which keeps the later terms from
    // reading through it.
    return CanEditRow(row) && !readOnly && !set->forceRules && !set->forceSelection;
}

int SetList::StoreIndex(const BackupSet& set) const
{
    if (!store)
        return -1;
    // Compares guids, not addresses, so that a copy of a set finds its stored original, as EditSet
    // needs. Gives -1 when there is none.
    const auto found = std::find_if(store->sets.begin(), store->sets.end(),
                                    [&set](const BackupSet& stored) { return stored.guid == set.guid; });
    return found == store->sets.end() ? -1 : int(found - store->sets.begin());
}

int SetList::SetState(const BackupSet& set) const
{
    // A set that is switched on but has no counted files has no file states to sum up, so it is
    // shown as fully selected. That also lets ToggleSet switch it off again.
    if (set.selected && set.countedPaths.empty())
        return SelectionState::MarkedByEveryChild;
    return model ? model->GetFilesState(set.countedPaths) : SelectionState::Unmarked;
}

bool SetList::Disabled(const BackupSet& set) const
{
    return readOnly || set.forceSelection;
}

wxString SetList::OnGetItemText(long item, long column) const
{
    const BackupSet* set = GetRowSet(item);
    if (!set)
        return wxString();
    switch (column) {
    case 0:
        return set->name;
    case 1:
        // Counts this user may not read would show every set as empty.
        return resources.setCountsClosed ? wxString(LoadBrandingText(TextId::Hidden))
                                         : wxString::Format("%lld", (long long)FileCount(*set));
    default:
        return resources.setCountsClosed ? wxString(LoadBrandingText(TextId::Hidden))
                                         : FormatByteSize(ByteCount(*set), false);
    }
}

int SetList::OnGetItemImage(long) const
{
    return FolderImage;
}

int SetList::OnGetItemOverlayImage(long item) const
{
    const BackupSet* set = GetRowSet(item);
    return set && set->selected ? FolderOverlay : 0;
}

wxListItemAttr* SetList::OnGetItemAttr(long item) const
{
    const BackupSet* set = GetRowSet(item);
    if (!set || !set->excluded)
        return nullptr;
    // Made on first use and shared by the exclusion rows. The list does not take ownership of the
    // pointer, so the member keeps the object alive.
    if (!exclusionAttr)
        exclusionAttr = std::make_unique<wxListItemAttr>(*wxRED, wxNullColour, wxNullFont);
    return exclusionAttr.get();
}

int SetList::OnGetItemStateImage(long item) const
{
    const BackupSet* set = GetRowSet(item);
    if (!set)
        return 0;
    const int disabled = Disabled(*set) ? DisabledOffset : 0;
    // An exclusion set has just two looks: 4 when switched on and 2 when off, or 7 and 5 when
    // disabled.
    if (set->excluded)
        return (set->selected ? 4 : 2) + disabled;
    const int state = SetState(*set);
    // No files selected gives 1, some 2 and all 3; the index is one higher. A partly selected set
    // has image 3, or 2 + 1 + 3 = 6 when it is disabled.
    const int shown = state == SelectionState::MarkedBelowOnly ? 2 : IsAllSelected(state) ? 3 : 1;
    return shown + 1 + disabled;
}

wxString SetList::OnGetItemToolTip(long item) const
{
    const BackupSet* set = GetRowSet(item);
    if (!tooltips || !set)
        return wxString();
    if (set->excluded)
        return FormatBrandingText(TextId::ExclusionSet,
                                  {set->name, LoadBrandingText(set->selected ? TextId::ItsFilesAreLeftOutOf
                                                                             : TextId::ItIsSwitchedOffItLeaves)});
    wxString stateText;
    const int state = SetState(*set);
    // Without counted files there is no state to name, and the text stays empty.
    if (!set->countedPaths.empty() && state >= 0 && state < SelectionState::Count) {
        // Relies on the numeric order of SelectionState: the low values mean none, the values from
        // MarkedByEveryChild up mean all. UnmarkedByAncestor is tested by itself, before the range
        // for all.
        const bool none = state <= SelectionState::MarkedChildrenUnmarked || state == SelectionState::UnmarkedByAncestor;
        stateText = LoadBrandingText(none                                           ? TextId::NoneOfItsFilesAreSelected
                                     : state >= SelectionState::MarkedByEveryChild ? TextId::AllOfItsFilesAreSelected
                                                                                    : TextId::SomeOfItsFilesAreSelected);
    }
    return FormatBrandingText(
        TextId::InsertLineInsertLineInsert,
        {set->name, stateText, LoadBrandingText(set->selected ? TextId::SetIsSwitchedOn : TextId::SetIsSwitchedOff)});
}

bool SetList::CanToggle() const
{
    return model && !model->IsBusy() && !readOnly;
}

void SetList::ToggleSet(long row)
{
    BackupSet* set = GetRowSet(row);
    if (!set || !model)
        return;
    // An exclusion set selects no files itself, so only its flag turns and the model evaluates the
    // sets again.
    if (set->excluded) {
        set->selected = !set->selected;
        model->EvaluateSets(set, nullptr, StoreIndex(*set));
        return;
    }
    // The state is read before the flag changes, because SetState depends on the flag. Only a set
    // that is on and fully selected is switched off; one that is on with 3 of its 5 files selected
    // gets the other two instead.
    const int state = SetState(*set);
    if (set->selected && IsAllSelected(state)) {
        set->selected = false;
        model->DeselectFiles(set->countedPaths);
        model->SubtractVssTotals(*set);
    } else {
        set->selected = true;
        model->SelectFiles(set->countedPaths);
        model->AddVssTotals(*set);
    }
}

void SetList::AfterToggle(long row)
{
    SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    RedrawRows();
    PostChange();
}

void SetList::PostChange()
{
    wxSetListChangeEvent changed(GetId());
    changed.SetEventObject(this);
    // Queued, so the owner's handler runs after the present mouse or key handler has returned.
    AddPendingEvent(changed);
}

void SetList::NewSet()
{
    if (!store || !model)
        return;
    wxArrayString names;
    for (const BackupSet& set : store->sets)
        names.Add(set.name);
    wxString name;
    // The empty name forces the first pass. If the names made with 1 and 2 are taken, the loop
    // ends with 3.
    for (int number = 1; name.empty() || names.Index(name, true) != wxNOT_FOUND; ++number)
        name = FormatBrandingText(TextId::NewSetName, {wxString::Format("%d", number)});

    BackupSet set;
    set.name = name;
    set.guid = CreateGuidString();
    set.user = true;
    set.selected = true;
    set.setId = -1;
    {
        // The block destroys the editor before the wait dialog opens.
        SetEditorFrame editor(this, set, readOnly || set.forceRules, names, resources);
        if (GetPrompter().ShowModal(editor) != wxID_SAVE)
            return;
    }
    {
        SetWait wait(this, *model, set, -1);
        if (GetPrompter().ShowModal(wait) != wxID_OK)
            return;
    }
    // Copied out first, because the set is moved into the store and must not be read afterwards.
    const wxString guid = set.guid;
    const bool exclusion = set.excluded;
    store->sets.push_back(std::move(set));
    if (exclusion)
        model->RebuildExclusionSets(nullptr, -1);
    // The push_back may have moved the stored sets, so the row pointers are collected again before
    // Resort reads through them.
    TakeRows();
    Resort();
    // Found by guid, since sorting may have put the new set in another row. If it is not among the
    // visible sets, nothing is selected.
    const auto made = std::find_if(rows.begin(), rows.end(), [&guid](const BackupSet* row) { return row->guid == guid; });
    if (made != rows.end()) {
        const long row = long(made - rows.begin());
        SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        EnsureVisible(row);
    }
    PostChange();
}

void SetList::EditSet(long row)
{
    const BackupSet* shown = GetRowSet(row);
    if (!shown || !store || !model)
        return;
    // A copy, since it must stay unchanged for the comparison while the dialogs run and until the
    // stored set is replaced.
    const BackupSet original = *shown;
    BackupSet edited = original;
    const int index = StoreIndex(original);
    wxArrayString otherNames;
    for (const BackupSet& set : store->sets) {
        // The set's own name is left out, so it can be saved without a rename.
        if (set.name != original.name)
            otherNames.Add(set.name);
    }
    {
        SetEditorFrame editor(this, edited, readOnly || original.forceRules, otherNames, resources);
        if (GetPrompter().ShowModal(editor) != wxID_SAVE)
            return;
    }
    // A mere rename needs no new evaluation and skips the wait; with the name unchanged too, there
    // is nothing to store.
    if (HasSameSelection(original, edited)) {
        if (edited.name == original.name)
            return;
    } else {
        SetWait wait(this, *model, edited, index);
        if (GetPrompter().ShowModal(wait) != wxID_OK)
            return;
    }
    model->ReplaceSet(index, edited);
    // Collects the row pointers again after the replacement, before the owner hears of it.
    Reload();
    wxSetUpdatedEvent updated(GetId(), int(row));
    updated.SetEventObject(this);
    AddPendingEvent(updated);
}

void SetList::DeleteSet(long row)
{
    const BackupSet* set = GetRowSet(row);
    if (!set || !model)
        return;
    // The index is taken while the set still exists; after RemoveSet the row pointers are stale
    // until TakeRows.
    const int index = StoreIndex(*set);
    if (ShowMessage(nullptr, FormatBrandingText(TextId::DeleteBackupSetQuestion, {set->name}),
                    LoadBrandingText(TextId::DeleteBackupSetCaption), wxYES_NO | wxICON_QUESTION) != wxID_YES)
        return;
    model->RemoveSet(index);
    TakeRows();
    Resort();

    // The owner shows the files of the row now at this place, or none.
    wxListEvent selected(GetSelectedItemCount() > 0 ? wxEVT_LIST_ITEM_SELECTED : wxEVT_LIST_ITEM_DESELECTED, GetId());
    selected.SetEventObject(this);
    selected.m_itemIndex = row;
    // Handled at once, so the owner has seen the new selection before the queued change event
    // arrives.
    GetEventHandler()->ProcessEvent(selected);
    PostChange();
}

void SetList::UpdateSortArrows()
{
    ShowSortStates(sortStates);
}

void SetList::Resort()
{
    // A state is 0 for unsorted, 1 for ascending and 2 for descending. OnColumnClick leaves one
    // column at most with a state other than 0.
    const auto sorted = std::find_if(sortStates.begin(), sortStates.end(), [](int state) { return state != 0; });
    if (sorted != sortStates.end()) {
        const int column = int(sorted - sortStates.begin());
        const bool ascending = *sorted == 1;
        std::stable_sort(rows.begin(), rows.end(), [column, ascending](const BackupSet* a, const BackupSet* b) {
            // Descending order swaps the operands instead of negating the result, because equal
            // sets must compare false both ways. With the stable sort, equal sets keep their
            // earlier order in both directions.
            if (!ascending)
                std::swap(a, b);
            switch (column) {
            case 0:
                return a->name.CmpNoCase(b->name) < 0;
            case 1:
                return FileCount(*a) < FileCount(*b);
            default:
                return ByteCount(*a) < ByteCount(*b);
            }
        });
    }
    RedrawRows();
}

void SetList::OnColumnClick(wxListEvent& event)
{
    const int column = event.GetColumn();
    if (column < 0 || column >= 3)
        return;
    const int state = sortStates[size_t(column)];
    sortStates.fill(0);
    // The first click on a column sorts ascending, the next descending, then ascending again.
    // Another column always begins with ascending.
    sortStates[size_t(column)] = state == 1 ? 2 : 1;
    UpdateSortArrows();
    Resort();
}

void SetList::OnLeftDown(wxMouseEvent& event)
{
    // Lets the list do its own handling as well, such as selecting the row.
    event.Skip();
    if (!CanToggle())
        return;
    const long row = HitTestStateIcon(event.GetPosition());
    const BackupSet* set = GetRowSet(row);
    if (!set || set->forceSelection)
        return;
    ToggleSet(row);
    AfterToggle(row);
}

void SetList::OnLeftDClick(wxMouseEvent& event)
{
    int flags = 0;
    const long row = HitTest(event.GetPosition(), flags);
    // A double click on the state icon does not open the editor; the icon is for switching the
    // set.
    if (row >= 0 && HitTestStateIcon(event.GetPosition()) < 0)
        EditSet(row);
}

void SetList::OnRightDown(wxMouseEvent& event)
{
    int flags = 0;
    // A click on a row is passed on, so that the list can report it as an item right click, which
    // opens the row's menu.
    if (readOnly || HitTest(event.GetPosition(), flags) >= 0) {
        event.Skip();
        return;
    }
    wxMenu menu;
    menu.Append(NewSetId, LoadBrandingText(TextId::NewBackupSet));
    PopupMenu(&menu, event.GetPosition());
}

void SetList::OnItemRightClick(wxListEvent& event)
{
    ShowRowMenu(event.GetIndex(), wxDefaultPosition);
}

void SetList::OnContextMenu(wxContextMenuEvent& event)
{
    // A click has its menu from the mouse handlers already.
    if (event.GetPosition() != wxDefaultPosition)
        return;
    const long row = GetSelectedRow();
    wxRect rect;
    // Opened from the keyboard, the menu appears under the selected row, or in the top left corner
    // with just the new entry.
    if (row >= 0 && GetItemRect(row, rect)) {
        ShowRowMenu(row, rect.GetBottomLeft());
    } else if (CanMakeSets()) {
        wxMenu menu;
        menu.Append(NewSetId, LoadBrandingText(TextId::NewBackupSet));
        PopupMenu(&menu, wxPoint(0, 0));
    }
}

void SetList::ShowRowMenu(long row, const wxPoint& position)
{
    if (!GetRowSet(row))
        return;
    wxMenu menu;
    if (CanMakeSets())
        menu.Append(NewSetId, LoadBrandingText(TextId::NewBackupSet));
    if (CanEditRow(row))
        menu.Append(EditSetId, LoadBrandingText(TextId::Edit));
    if (CanDeleteRow(row))
        menu.Append(DeleteSetId, LoadBrandingText(TextId::Delete));
    // The menu carries its row, as a number in the pointer, to OnMenu, so the commands do not
    // depend on the selection.
    menu.SetClientData(reinterpret_cast<void*>(std::intptr_t(row)));
    PopupMenu(&menu, position);
}

void SetList::OnMenu(wxCommandEvent& event)
{
    // Must come first: a menu opened off the rows has no client data, which would read as row 0
    // below.
    if (event.GetId() == NewSetId) {
        NewSet();
        return;
    }
    const auto* menu = dynamic_cast<wxMenu*>(event.GetEventObject());
    const long row = menu ? long(reinterpret_cast<std::intptr_t>(menu->GetClientData())) : -1;
    if (row < 0)
        return;
    if (event.GetId() == EditSetId)
        EditSet(row);
    else
        DeleteSet(row);
}

void SetList::OnChar(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (readOnly) {
        event.Skip();
        return;
    }
    const long selected = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    const BackupSet* set = GetRowSet(selected);
    if ((key == WXK_BACK || key == WXK_DELETE) && set) {
        // Backspace is noted as Delete too. With a set selected, the key ends here even if the set
        // is forced and stays.
        keys.NoteKey(WXK_DELETE);
        if (!set->forceRules && !set->forceSelection)
            DeleteSet(selected);
        return;
    }
    if (!keys.Toggles(key)) {
        event.Skip();
        return;
    }
    // A toggle key is used up even when the set cannot be switched, so the list does not act on
    // it.
    if (CanToggle() && set && !set->forceSelection) {
        ToggleSet(selected);
        AfterToggle(selected);
    }
}
