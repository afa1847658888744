#include "conf/selection/shell_tree.h"

ShellTree::ShellTree(wxWindow* parent, wxWindowID id)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT)
{
}

void ShellTree::RefreshCheckStates(const wxTreeItemId&)
{
    Refresh();
}
