// The Sets tab of the main window: the list of backup sets beside the list
// of files of the chosen set, whose boxes switch single files of it (none
// for an exclusion set or one with shadow-copy files). Its change count
// goes up with each change made on the tab (a set switched, made, deleted
// or edited, a file switched), so the main window knows when the
// file-system tab must catch up.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/selection/shell_view_resources.h"

#include <wx/panel.h>

struct BackupSetList;
class FileList;
class SelectedFiles;
class SetList;
class wxFileListChangeEvent;
class wxImageList;
class wxListEvent;
class wxSetListChangeEvent;
class wxSetUpdatedEvent;

class SetsPanel : public wxPanel {
public:
    // readOnly: the server configuration imposes the sets.
    SetsPanel(wxWindow* parent, SelectedFiles& model, BackupSetList& sets, bool readOnly,
              const ShellViewResources& resources);

    SetList* GetSetList() const { return setList; }
    FileList* GetFileList() const { return fileList; }
    int GetChangeCount() const { return changeCount; }

private:
    void OnSetListChange(wxSetListChangeEvent& event);
    void OnSetUpdated(wxSetUpdatedEvent& event);
    void OnSetSelected(wxListEvent& event);
    void OnSetDeselected(wxListEvent& event);
    void OnFileListChanged(wxFileListChangeEvent& event);
    void ShowSetFiles(long row);

    int changeCount = 0;
    bool readOnly;
    wxImageList* stateImages;
    SetList* setList;
    FileList* fileList;
};
