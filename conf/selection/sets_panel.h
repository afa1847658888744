// The first page of the main window: the list of backup sets above the
// list of files of the chosen set. Its change counter goes up with each
// edit of the selection made on the page, so the main window knows what
// the other pages must catch up with.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/panel.h>

struct BackupSetList;
class FileList;
class SelectedFiles;
class SetList;

class SetsPanel : public wxPanel {
public:
    // forced: the server configuration imposes the sets.
    SetsPanel(wxWindow* parent, SelectedFiles& model, BackupSetList& sets, bool forced);

    SetList* GetSetList() const { return setList; }
    FileList* GetFileList() const { return fileList; }
    int GetChangeCount() const { return changeCount; }

private:
    SetList* setList;
    FileList* fileList;
    int changeCount = 0;
};
