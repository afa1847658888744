// The list of files beside a tree or a set list (the file-system tab, the
// Sets tab, the set editor's folder page, the restore tab): one row per
// file with its icon, name, folder, size, type and write time, sorted by a
// column header, and a check box per row where the owner gives it
// something to check. With the selection model the box shows the path's
// state (perFile: the file's own state, as a set's files have); in tree
// mode it shows a PathSelectionTree's; otherwise there is none. A switched
// box posts a wxFileListChangeEvent to the list.
//
// The list is virtual: a row holds its path alone until it is drawn or
// sorted, when its ShellItem is made and resolves what is asked of it.
// Rows of one folder are parsed in that folder, bound once, so that a row
// reads its own file alone and not every folder on its way.
//
// The owner may set the read-only flag between fills (SetReadOnly) and
// hide the boxes (SetStateImages with null).
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/app/shell_item.h"
#include "conf/selection/check_list_ctrl.h"
#include "conf/selection/type_ahead_keys.h"
#include "platform/com/com_pointer.h"
#include "stores/selection/path_selection_tree.h"

#include <wx/arrstr.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class IShellFolder;
class SelectedFiles;
class StatCache;
class SystemImageList;

struct FileListRow {
    wxString path;
    std::unique_ptr<ShellItem> item;
};

class FileList : public CheckListCtrl {
public:
    static constexpr int ColumnCount = 5;

    // model, tree: not owned, either may be null. smallImages: the shell's
    // icons; stateImages: the application's check boxes (not owned).
    FileList(wxWindow* parent, SelectedFiles* model, PathSelectionTree* tree, bool perFile, bool readOnly,
             bool treeMode, SystemImageList* smallImages, wxImageList* stateImages);

    // The files of a folder; graylisted ones show dimmed. Empty: no rows.
    void SetPaths(const wxArrayString& paths);
    // A set's files.
    void SetPathSet(const PathSet& paths);
    // Items of a namespace folder, keyed by their paths.
    void SetItems(const std::vector<ShellItem>& items);
    // Appends files known by name, size and write time; false (nothing
    // changed) for none.
    bool AddFileRecords(const std::map<wxString, std::pair<std::int64_t, std::int64_t>>& records);
    void ToggleRow(long row);

    void SetReadOnly(bool value) { readOnly = value; }
    void SetPathTree(PathSelectionTree* value) { tree = value; }
    bool IsDimmed(long row) const { return row >= 0 && size_t(row) < dimmed.size() && dimmed[size_t(row)]; }
    const wxString& GetRowPath(long row) const { return rows[size_t(row)].path; }
    // 0 unsorted, 1 ascending, 2 descending.
    int GetSortState(int column) const { return sortStates[size_t(column)]; }
    // The rows sorted by the column, its header's arrow shown.
    void SortBy(int column, bool ascending);

protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    int OnGetItemStateImage(long item) const override;
    wxListItemAttr* OnGetItemAttr(long item) const override;

private:
    void Clear();
    void FinishFill();
    ShellItem& Item(long row) const;
    std::unique_ptr<ShellItem> MakeItem(const wxString& path) const;
    void ForgetFolder() const;
    int PathState(const wxString& path, bool& disabled) const;
    void UpdateSortArrows();
    void PostChange();

    void OnLeftDown(wxMouseEvent& event);
    void OnColumnClick(wxListEvent& event);
    void OnChar(wxKeyEvent& event);

    SelectedFiles* model;
    PathSelectionTree* tree;
    bool perFile;
    bool readOnly;
    bool treeMode;
    SystemImageList* smallImages;
    std::array<int, ColumnCount> sortStates{};
    // Rows make their items when drawn, hence mutable.
    mutable std::vector<FileListRow> rows;
    // The folder whose rows were made last, bound; null when it could not be.
    mutable wxString boundPath;
    mutable ComPointer<IShellFolder> boundFolder;
    std::vector<bool> dimmed;
    wxString dateTimeFormat;
    TypeAheadKeys keys;
    mutable wxListItemAttr dimmedAttr;
};
