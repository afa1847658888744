#include "conf/selection/filesystem_panel.h"

#include "client/settings/option_accessors.h"
#include "conf/selection/shell_tree.h"

#include <wx/sizer.h>

FilesystemPanel::FilesystemPanel(wxWindow* parent, SelectedFiles&, bool)
    : wxPanel(parent, wxID_ANY), tree(new ShellTree(this, wxID_ANY))
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(tree, 1, wxEXPAND | wxALL, 7);
    SetSizer(column);
    UpdateTooltips();
    tree->Bind(wxEVT_TREE_ITEM_GETTOOLTIP, [this](wxTreeEvent& event) {
        if (showTooltips)
            event.Skip();
        else
            event.SetToolTip(wxString());
    });
}

void FilesystemPanel::RefreshSelectionState()
{
    tree->RefreshCheckStates(tree->GetRootItem());
}

void FilesystemPanel::UpdateTooltips()
{
    showTooltips = GetTooltips();
}
