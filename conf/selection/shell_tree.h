// The file-system tree of the file-system page, with a check state per
// item. Its items are the shell's folders, which this system's file
// manager does not offer (shell items answer as absent), so it starts
// empty; the check states are recomputed from an item down.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/treectrl.h>

class ShellTree : public wxTreeCtrl {
public:
    ShellTree(wxWindow* parent, wxWindowID id);

    // Recomputes the check-state images of item and all its descendants.
    void RefreshCheckStates(const wxTreeItemId& item);
};
