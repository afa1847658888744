// The restore page of the main window. The user picks a day and one backup
// of it, browses the files as they were then, checks files and folders,
// chooses a target folder (none: each file back where it was) and
// overwrite, and presses Restore: the checked items become a restore
// request in state.dat, announced to the service (code 51), and the status
// program opens with "/show" to follow it. The page does not wait, but
// when the service reports a restore's end (code 52) and the request it
// made has ended, it shows that request's outcome with its counts: root
// has no status program.
//
// The target folder is shown and typed in the Linux form; the request
// holds the engine's form.
//
// The backed-up files are reached only through the shell: the extension's
// namespace folder, bound through its junction "NSE.{clsid}" in the Data
// folder, and one folder per backup time in it ("::B<seconds>"). The tree
// and the list share one PathSelectionTree, which a new backup time clears.
// Without the folder the page has no backup times, and the main window
// leaves it out.
//
// Backup times stay 64-bit throughout, the time choice's client data
// included.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/panels/pipe_message_sender.h"
#include "conf/selection/shell_view_resources.h"
#include "platform/com/com_pointer.h"
#include "stores/manifest/sqlite_manifest.h"
#include "stores/selection/path_selection_tree.h"

#include <wx/panel.h>

#include <cstdint>
#include <vector>

class ConfigPipeClientThread;
class FileList;
class IShellFolder;
class ShellTree;
class wxComboBox;
class wxDateEvent;
class wxFileListChangeEvent;
class wxPipeMessageEvent;
class wxRadioButton;
class wxShellTreeChangeEvent;
class wxStaticText;
class wxTextCtrl;
class wxTreeEvent;
class wxZetDatePickerCtrl;

class RestorePanel : public wxPanel {
public:
    enum ControlId {
        SplitterId = 100,
        TreeId = 101,
        ListId = 102,
        DateId = 103,
        TimeId = 104,
        BrowseId = 105,
        OverwriteId = 106,
        AlternativeId = 107,
        RestoreId = 108,
        SystemStateId = 109,
        VerifyId = 110,
    };

    // sendToService: announces the request; pipe: the utility's pipe
    // thread, which the system-state restore and Verify follow (null when
    // none runs); resources: the shell views'.
    RestorePanel(wxWindow* parent, PipeMessageSender sendToService, ConfigPipeClientThread* pipe,
                 const ShellViewResources& resources);
    ~RestorePanel() override;

    // The namespace folder is bound and the manifest lists backup times.
    bool HasBackups() const { return namespaceRoot.Get() && !backupTimes.empty(); }
    // Milliseconds since 1970 UTC; -1 until one is chosen.
    std::int64_t GetCurrentBackupTime() const { return currentBackupTime; }
    bool IsCalendarOpen() const { return calendarOpen; }

    ShellTree* GetTree() const { return tree; }
    FileList* GetFileList() const { return fileList; }
    wxZetDatePickerCtrl* GetDatePicker() const { return datePicker; }
    wxComboBox* GetTimeChoice() const { return timeChoice; }
    wxTextCtrl* GetTargetFolder() const { return targetFolder; }
    wxStaticText* GetOutcomeText() const { return outcomeText; }
    PathSelectionTree& GetRestoreSelection() { return restoreSelection; }

private:
    void BindNamespaceRoot();
    // The folder of the backup time (seconds) in the namespace root, one
    // reference for the caller; null when it cannot be resolved.
    IShellFolder* ResolveBackupTimeFolder(std::int64_t seconds) const;
    // The current backup time in seconds; -1 (each file's newest version)
    // while none is chosen.
    std::int64_t CurrentBackupSeconds() const;
    void FillTimeChoice(std::int64_t dayStart);
    void AddSelectedChildren(const wxString& path, wxArrayString& paths);
    // The checked paths; system set when a checked backup set holds the
    // system state.
    wxArrayString CollectCheckedPaths(bool& systemState);
    void CreateLayout();

    void OnDateChanged(wxDateEvent& event);
    void OnTimeSelected(wxCommandEvent& event);
    void OnCalendarDropDown(wxCommandEvent& event);
    void OnCalendarCloseUp(wxCommandEvent& event);
    void OnTreeSelectionChanged(wxTreeEvent& event);
    void OnTreeChecksChanged(wxShellTreeChangeEvent& event);
    void OnFileListChanged(wxFileListChangeEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnRestore(wxCommandEvent& event);
    void OnSystemStateRestore(wxCommandEvent& event);
    void OnVerify(wxCommandEvent& event);
    void OnPipeMessage(wxPipeMessageEvent& event);

    PipeMessageSender sendToService;
    ConfigPipeClientThread* pipe;
    ShellViewResources resources;
    ComPointer<IShellFolder> namespaceRoot;
    ManifestPtr manifest;
    // Seconds since 1970 UTC, ascending.
    std::vector<std::int64_t> backupTimes;
    std::int64_t currentBackupTime = -1;
    bool calendarOpen = false;
    PathSelectionTree restoreSelection;
    // The folder of the backup time the tree shows: where checked paths
    // are resolved.
    ComPointer<IShellFolder> timeFolder;

    wxZetDatePickerCtrl* datePicker = nullptr;
    wxComboBox* timeChoice = nullptr;
    ShellTree* tree = nullptr;
    FileList* fileList = nullptr;
    wxTextCtrl* targetFolder = nullptr;
    wxRadioButton* overwrite = nullptr;
    wxRadioButton* alternative = nullptr;
    wxStaticText* outcomeText = nullptr;
    // The request this page made last, until its outcome is shown; -1: none.
    std::int64_t requestedRestoreId = -1;
};
