#include "conf/selection/set_list.h"

#include "stores/selection/backup_set_list.h"

SetList::SetList(wxWindow* parent, wxWindowID id, BackupSetList& sets, SelectedFiles&, bool)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER),
      sets(sets)
{
    AppendColumn(wxString(), wxLIST_FORMAT_LEFT, 300);
    RefreshRowCount();
}

void SetList::Reload()
{
    RefreshRowCount();
    if (GetItemCount() > 0)
        RefreshItems(0, GetItemCount() - 1);
}

void SetList::RefreshRowCount()
{
    SetItemCount(long(sets.sets.size()));
}

void SetList::OnExclusionFound(const wxString&)
{
    if (GetItemCount() > 0)
        RefreshItems(0, GetItemCount() - 1);
}

wxString SetList::OnGetItemText(long item, long) const
{
    return item >= 0 && size_t(item) < sets.sets.size() ? sets.sets[size_t(item)].name : wxString();
}
