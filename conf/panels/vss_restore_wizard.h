// The system-state restore wizard that the restore tab runs: restores the
// shadow-copy components of chosen backup sets from one backup time. The
// utility first stages what the restore needs into a folder by ordinary
// restore requests (the metadata, conf.dat and simple.map, then the chosen
// sets' files), each followed in a WaitForRestoreDlg; then it stores a VSS
// restore request and has the service run it (pipe code 85), following its
// progress (87) to its end (86).
//
// Four pages in a fixed chain: SourcePage (stage from the backup or take a
// folder staged before) → VssSetsPage (the sets, the authoritative option)
// → ProgressPage → ResultsPage. The pages keep their state in the wizard,
// which they reach through what they share (vss_restore_steps.h).
//
// A stored request is reused only while the folder, the chosen sets and the
// authoritative option stay as they were stored, so that the restore never
// takes a set the user unchecked afterwards. Requests go into state.dat,
// which only administrators may change: for any other user the wizard
// says so and ends before it stores or stages anything.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "client/restore/vss_restore_client.h"
#include "conf/panels/vss_restore_steps.h"
#include "stores/restores/vss_restore_db.h"

#include <wx/arrstr.h>
#include <wx/wizard.h>

#include <cstdint>
#include <set>

class ConfigPipeClientThread;
class ProgressPage;
class ResultsPage;
class SourcePage;
class VssSetsPage;
class WizardBanner;

class VssRestoreWizard : public wxWizard, public VssRestoreSteps {
public:
    // pipe: the utility's pipe thread, null when none runs; backupTime:
    // seconds, or -1 for the newest backup of the shadow-copy metadata;
    // stagingFolder: a folder staged before to offer, or empty.
    VssRestoreWizard(wxWindow* parent, ConfigPipeClientThread* pipe, std::int64_t backupTime,
                     const wxString& stagingFolder);
    ~VssRestoreWizard() override;

    // Runs the wizard modally, through the prompter, from the first page or,
    // when the user resumes the last VSS restore, from the sets page.
    void Run();

    VssRestoreClient& GetHelper() override { return helper; }
    VssRestoreDb& GetRestoreDb() override { return restoreDb; }
    ConfigPipeClientThread* GetPipe() const override { return pipe; }
    std::int64_t GetBackupTime() const override { return backupTime; }
    bool HasSystemStateBackup() const override { return systemStateBackedUp; }
    std::set<std::int64_t>& GetSelectedSets() override { return selectedSets; }
    wxArrayString& GetSetFiles() override { return setFiles; }
    bool IsAuthoritative() const override { return authoritative; }
    void SetAuthoritative(bool value) override { authoritative = value; }
    std::int64_t GetVssRestoreId() const override { return vssRestoreId; }
    void ForgetRequest() override;

    std::int32_t StageMetadata() override;
    std::int32_t StageSetFiles() override;
    void ShowStagingFailure(std::int32_t result) override;
    void EnsureVssRestoreRequest() override;

    wxButton* GetNextButton() const override { return m_btnNext; }
    wxButton* GetBackButton() const override { return m_btnPrev; }
    SourcePage* GetSourcePage() const { return sourcePage; }
    VssSetsPage* GetSetsPage() const { return setsPage; }
    ProgressPage* GetProgressPage() const { return progressPage; }
    ResultsPage* GetResultsPage() const { return resultsPage; }

private:
    std::int32_t Stage(wxArrayString files, bool internal, unsigned messageId);
    void OnPageShown(wxWizardEvent& event);

    VssRestoreClient helper;
    VssRestoreDb restoreDb;
    ConfigPipeClientThread* pipe;
    std::int64_t backupTime;
    bool systemStateBackedUp = false;
    std::set<std::int64_t> selectedSets;
    wxArrayString setFiles;
    bool authoritative = false;
    std::int64_t vssRestoreId = -1;
    // What the stored request holds.
    std::set<std::int64_t> requestedSets;
    bool requestedAuthoritative = false;
    wxString stagingFolderText;
    WizardBanner* banner = nullptr;
    SourcePage* sourcePage = nullptr;
    VssSetsPage* setsPage = nullptr;
    ProgressPage* progressPage = nullptr;
    ResultsPage* resultsPage = nullptr;
};
