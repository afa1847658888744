// The second page of the main window: the file-system tree, where files
// and folders are picked one by one. Its change counter goes up with each
// edit of the selection made on the page.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/panel.h>

class SelectedFiles;
class ShellTree;

class FilesystemPanel : public wxPanel {
public:
    // forced: the server configuration imposes the file-system selection.
    FilesystemPanel(wxWindow* parent, SelectedFiles& model, bool forced);

    // Redraws the files and recomputes the tree's check states after the
    // sets changed.
    void RefreshSelectionState();
    // Applies the tooltip option to the tree.
    void UpdateTooltips();

    ShellTree* GetTree() const { return tree; }
    int GetChangeCount() const { return changeCount; }

private:
    ShellTree* tree;
    int changeCount = 0;
    bool showTooltips = true;
};
