#include "conf/selection/sets_panel.h"

#include "conf/selection/file_list.h"
#include "conf/selection/set_list.h"

#include <wx/sizer.h>

SetsPanel::SetsPanel(wxWindow* parent, SelectedFiles& model, BackupSetList& sets, bool forced)
    : wxPanel(parent, wxID_ANY),
      setList(new SetList(this, wxID_ANY, sets, model, forced)),
      fileList(new FileList(this, wxID_ANY))
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(setList, 1, wxEXPAND | wxALL, 7);
    column->Add(fileList, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    SetSizer(column);
}
