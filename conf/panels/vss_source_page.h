// The system-state restore wizard's first page: where the staged files
// come from. Either the wizard's backup time, staged into a new private
// folder of the temp folder (made once per run, and only what it lacks is
// staged again), or a folder staged before, which must hold the metadata
// (VssRestoreClient::SetStagingDirectory). The page stays while the folder
// is unusable or its staging fails.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/wizard/page_texts.h"

#include <wx/wizard.h>

class VssRestoreSteps;
class wxButton;
class wxRadioButton;
class wxTextCtrl;

class SourcePage : public wxWizardPageSimple, public PageTexts {
public:
    SourcePage(wxWizard* wizard, VssRestoreSteps& steps, const wxString& stagingFolder);

    // Chooses the folder choice with folder.
    void SelectFolder(const wxString& folder);

    wxRadioButton* GetBackupChoice() const { return backupChoice; }
    wxRadioButton* GetFolderChoice() const { return folderChoice; }
    wxTextCtrl* GetFolderText() const { return folderText; }

    static constexpr int BackupChoiceId = 100;
    static constexpr int FolderChoiceId = 101;
    static constexpr int BrowseId = 102;

private:
    void OnSourceChanged(wxCommandEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    void OnBrowse(wxCommandEvent& event);
    // False when the page must stay.
    bool TakeFolder();
    bool StageFromBackup();

    wxWizard* wizard;
    VssRestoreSteps& steps;
    wxRadioButton* backupChoice = nullptr;
    wxRadioButton* folderChoice = nullptr;
    wxTextCtrl* folderText = nullptr;
    wxButton* browseButton = nullptr;
};
