#include "conf/selection/file_list.h"

FileList::FileList(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER)
{
    AppendColumn(wxString(), wxLIST_FORMAT_LEFT, 300);
}
