// What the system-state restore wizard's pages share through the wizard:
// the staging helper and the restore requests, the backup time, the chosen
// sets and options, the staging steps and the wizard's Back and Next
// buttons. The wizard provides it; a page takes it from its constructor
// and never sees the wizard's class.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/arrstr.h>

#include <cstdint>
#include <set>

class ConfigPipeClientThread;
class VssRestoreClient;
class VssRestoreDb;
class wxButton;

class VssRestoreSteps {
public:
    virtual VssRestoreClient& GetHelper() = 0;
    virtual VssRestoreDb& GetRestoreDb() = 0;
    // The utility's pipe thread; null when none runs.
    virtual ConfigPipeClientThread* GetPipe() const = 0;
    virtual std::int64_t GetBackupTime() const = 0;
    // The manifest holds a system state at the backup time.
    virtual bool HasSystemStateBackup() const = 0;
    virtual std::set<std::int64_t>& GetSelectedSets() = 0;
    virtual wxArrayString& GetSetFiles() = 0;
    virtual bool IsAuthoritative() const = 0;
    virtual void SetAuthoritative(bool value) = 0;
    virtual std::int64_t GetVssRestoreId() const = 0;
    // A new staging folder: no request is stored for it, no set chosen.
    virtual void ForgetRequest() = 0;

    // Stages the metadata, or the chosen sets' files, that the folder lacks:
    // 0 when nothing is missing or the restore succeeded, CancelCode::User
    // when the user cancelled the wait, else the restore's result code (-3
    // when the request could not be stored or followed).
    virtual std::int32_t StageMetadata() = 0;
    virtual std::int32_t StageSetFiles() = 0;
    // The error dialog of a failed staging; nothing for a cancelled one.
    virtual void ShowStagingFailure(std::int32_t result) = 0;
    // Stores the VSS restore request of the folder, the chosen sets and the
    // authoritative option unless the stored one has them; its id is -1
    // when it could not be stored.
    virtual void EnsureVssRestoreRequest() = 0;

    virtual wxButton* GetNextButton() const = 0;
    virtual wxButton* GetBackButton() const = 0;

protected:
    ~VssRestoreSteps() = default;
};
