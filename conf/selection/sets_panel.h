// The Sets tab of the main window: the list of backup sets beside the list
// of files of the chosen set. Its change count goes up with each change
// made on the tab (a set switched, made, deleted or edited), so the main
// window knows when the file-system tab must catch up.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/panel.h>

struct BackupSetList;
class FileList;
class SelectedFiles;
class SetList;
class wxImageList;
class wxSetListChangeEvent;
class wxSetUpdatedEvent;

class SetsPanel : public wxPanel {
public:
    // readOnly: the server configuration imposes the sets. stateImages:
    // the application's check boxes (not owned).
    SetsPanel(wxWindow* parent, SelectedFiles& model, BackupSetList& sets, bool readOnly, wxImageList* stateImages);

    SetList* GetSetList() const { return setList; }
    FileList* GetFileList() const { return fileList; }
    int GetChangeCount() const { return changeCount; }

private:
    void OnSetListChange(wxSetListChangeEvent& event);
    void OnSetUpdated(wxSetUpdatedEvent& event);

    int changeCount = 0;
    SetList* setList;
    FileList* fileList;
};
