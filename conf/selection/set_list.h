// The list of backup sets on the Sets tab and the wizard's sets page: one
// row per visible set (CollectVisibleSets) with a check box that switches
// the set on or off, a folder icon marked when the set is on, its number
// of files and its size. Exclusion sets are red. It makes, edits and
// deletes sets through the set editor and the evaluation wait, feeding the
// selection model with each change, and announces changes with
// wxSetListChangeEvent (a set switched, made or deleted) and
// wxSetUpdatedEvent (a set edited), posted to itself.
//
// Rows point into the store's set list; every change of that list builds
// them again before the list is drawn. Edited and new sets are copies
// until the wait has succeeded: a cancelled editor or wait changes nothing.
//
// Texts: 1290-1292 the columns, 1294-1302 the tooltips, 1303-1305 the
// menu, 1306 a new set's name, 1307/1308 the delete question.
//
// Thread-safety: on the GUI thread only. OnExclusionFound reads the sets'
// rules and file attributes under the StatCache lock, which the estimate's
// worker shares.
#pragma once

#include "conf/selection/check_list_ctrl.h"
#include "conf/selection/shell_view_resources.h"
#include "conf/selection/type_ahead_keys.h"

#include <array>
#include <memory>
#include <vector>

struct BackupSet;
struct BackupSetList;
class SelectedFiles;

class SetList : public CheckListCtrl {
public:
    // store and model may be null (the wizard gives them later with
    // SetStore and Reload). readOnly: nothing can be switched, made or
    // deleted, and the editor opens read-only.
    // resources: the check boxes, and what the editor's folder page shows.
    SetList(wxWindow* parent, wxWindowID id, BackupSetList* store, SelectedFiles* model, bool readOnly,
            const ShellViewResources& resources);

    void SetStore(BackupSetList* sets, SelectedFiles* selection);
    // Rows anew from the store's sets, all redrawn.
    void Reload();
    // Reads the tooltip option again; takes the rows anew when the number
    // of visible sets changed.
    void RefreshRowCount();
    // Redraws the rows of the sets that include the excluded path.
    void OnExclusionFound(const wxString& path);

    void ToggleSet(long row);
    void NewSet();
    void EditSet(long row);
    void DeleteSet(long row);
    // Sorts again by the sorted column.
    void Resort();

    // The set a row shows; null outside the rows.
    BackupSet* GetRowSet(long row) const;
    // The selected row; -1 for none.
    long GetSelectedRow() const;
    // What the menu and the buttons offer: a new set unless read-only; an
    // edit of a row's set unless shadow-copy items make it; its deletion
    // as well when the list is not read-only and the server does not
    // impose the set.
    bool CanMakeSets() const { return !readOnly; }
    bool CanEditRow(long row) const;
    bool CanDeleteRow(long row) const;
    // Redraws every row (a set's box follows its files).
    void RedrawRows();

protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    wxListItemAttr* OnGetItemAttr(long item) const override;
    wxString OnGetItemToolTip(long item) const override;
    int OnGetItemStateImage(long item) const override;
    int OnGetItemOverlayImage(long item) const override;

private:
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftDClick(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnColumnClick(wxListEvent& event);
    void OnItemRightClick(wxListEvent& event);
    // Shift+F10 or the menu key: the menu of the selected row below it,
    // or the list's own menu without one.
    void OnContextMenu(wxContextMenuEvent& event);
    // The row's menu at position (client coordinates; default: the pointer).
    void ShowRowMenu(long row, const wxPoint& position);
    void OnChar(wxKeyEvent& event);
    void OnMenu(wxCommandEvent& event);

    // The check state of a set that is not an exclusion set: 6 for a
    // selected set without counted files, else that of its counted files.
    int SetState(const BackupSet& set) const;
    bool Disabled(const BackupSet& set) const;
    bool CanToggle() const;
    // Selects row, redraws and posts a wxSetListChangeEvent.
    void AfterToggle(long row);
    // The position of set in the store's list, by its guid; -1 for none.
    int StoreIndex(const BackupSet& set) const;
    void TakeRows();
    void UpdateSortArrows();
    void PostChange();

    std::vector<BackupSet*> rows;
    // Per column: 0 unsorted, 1 ascending, 2 descending.
    std::array<int, 3> sortStates{1, 0, 0};
    BackupSetList* store;
    SelectedFiles* model;
    bool tooltips;
    bool readOnly;
    ShellViewResources resources;
    TypeAheadKeys keys;
    wxImageList icons;
    // Made on first use while drawing.
    mutable std::unique_ptr<wxListItemAttr> exclusionAttr;
};
