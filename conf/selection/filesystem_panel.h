// The file-system tab of the main window and the folder page of the set
// editor: the shell tree on the left, the files of the folder chosen in it
// on the right. On the tab both work on the selection model; in the editor
// they work on the edited set's folder tree instead. Its change count goes
// up with each change of a box made on the page, so the main window knows
// when the Sets tab must catch up.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/selection/shell_view_resources.h"

#include <wx/panel.h>

class FileList;
class PathSelectionTree;
class SelectedFiles;
class ShellTree;
class wxFileListChangeEvent;
class wxShellTreeChangeEvent;
class wxTreeEvent;

class FilesystemPanel : public wxPanel {
public:
    // model, tree: not owned; the tab gives the model, the editor the set's
    // folders. readOnly: nothing can be switched.
    FilesystemPanel(wxWindow* parent, SelectedFiles* model, bool readOnly, PathSelectionTree* tree,
                    const ShellViewResources& resources);

    // Redraws the files and recomputes the tree's boxes after the sets
    // changed, and applies the tooltip option.
    void RefreshSelectionState();
    // Applies the tooltip option to the tree; its new value.
    bool UpdateTooltips();

    ShellTree* GetTree() const { return shellTree; }
    FileList* GetFileList() const { return fileList; }
    int GetChangeCount() const { return changeCount; }

private:
    void OnTreeSelectionChanged(wxTreeEvent& event);
    void OnChecksChanged(wxShellTreeChangeEvent& event);
    void OnFileListChanged(wxFileListChangeEvent& event);
    void RedrawFiles();

    int changeCount = 0;
    SelectedFiles* model;
    ShellViewResources resources;
    ShellTree* shellTree;
    FileList* fileList;
};
