/*
 * Puts a component's staged files in place by the writer's restore method. Methods 1, 2 and 6
 * first try to open and lock every target, and copy only when all are held. If that fails, 6 turns
 * into 5, while 1 and 2 turn to the alternate location. The remaining path stops a service if
 * asked, checks that each file has a destination, then copies or schedules file by file and counts
 * failures.
 */
#include "vss/restore/component_file_restore.h"

#include "platform/files/files.h"
#include "platform/system/pending_operations.h"
#include "runtime/log/log.h"
#include "runtime/system/service_stopper.h"
#include "vss/restore/restore_copy.h"

#include <memory>

namespace {

constexpr VSS_RESTOREMETHOD_ENUM kRestoreIfNotThere = 1;
constexpr VSS_RESTOREMETHOD_ENUM kRestoreIfCanReplace = 2;
constexpr VSS_RESTOREMETHOD_ENUM kStopRestoreStart = 3;
constexpr VSS_RESTOREMETHOD_ENUM kRestoreToAlternateLocation = 4;
constexpr VSS_RESTOREMETHOD_ENUM kRestoreAtReboot = 5;
constexpr VSS_RESTOREMETHOD_ENUM kRestoreAtRebootIfCannotReplace = 6;

void CloseAll(std::vector<HANDLE>& handles)
{
    // Closing a handle also gives up the lock taken through it. The list is emptied so that no
    // closed handle stays in it.
    for (HANDLE handle : handles)
        CloseHandle(handle);
    handles.clear();
}

void LogCopyFailure(const RestoreFileTriple& file, const CopyFailure& failure)
{
    const int error = int(failure.error);
    switch (failure.step) {
    case CopyStep::OpenSource: LogError("Restore: Failed to open source file '%s': %d", file.source, error); break;
    case CopyStep::CreateCopy: LogError("Restore: Failed to create a new copy of '%s': %d", file.target, error); break;
    case CopyStep::Read: LogError("Restore: Failed to read from file '%s': %d", file.source, error); break;
    case CopyStep::Write: LogError("Restore: Failed to write to file '%s': %d", file.target, error); break;
    case CopyStep::Replace: LogError("Restore: Failed to replace '%s': %d", file.target, error); break;
    }
}

// Method 5 for one file: a copy beside the destination, moved over it at
// the next start. False, logged, when that could not be arranged.
bool ScheduleRestore(const RestoreFileTriple& file, const wxString& destination)
{
    // The folder part of the destination: "C:\data\a.txt" gives "C:\data". The copy must be there
    // for the later move to be a rename.
    const wxString temp = CreateRestoreTempFile(destination.BeforeLast(wxS('\\')));
    CopyFailure failure;
    if (temp.empty() || !CopyToNewFile(file.source, temp, failure)) {
        LogError("Restore: Failed to create temp copy of '%s': %d", file.source,
                 int(temp.empty() ? GetLastError() : failure.error));
        // An empty name means no temp file was made; otherwise the partial copy is removed, since
        // no move will ever pick it up.
        if (!temp.empty())
            DeleteFileW(temp.wc_str());
        return false;
    }
    // The move Windows makes at boot (MOVEFILE_DELAY_UNTIL_REBOOT).
    if (!SchedulePendingMove(temp.ToStdWstring(), destination.ToStdWstring())) {
        LogError("Restore: Failed to schedule post-reboot move for '%s' to '%s': %d", temp, destination,
                 int(GetLastError()));
        DeleteFileW(temp.wc_str());
        return false;
    }
    return true;
}

} // namespace

bool OpenAtomicTargets(const RestoreFileList& files, VSS_RESTOREMETHOD_ENUM method, std::vector<HANDLE>& handles)
{
    // CREATE_NEW fails on a file that exists, which is the test method 1 needs. OPEN_ALWAYS takes
    // an existing file or makes a missing one.
    const bool createNew = method == kRestoreIfNotThere;
    for (const RestoreFileTriple& file : files) {
        // Share mode 0 and the lock from offset 0 over the largest length keep others out of the
        // target until the handle is closed.
        const HANDLE handle = CreateFileW(file.target.wc_str(), GENERIC_WRITE, 0, nullptr,
                                          createNew ? CREATE_NEW : OPEN_ALWAYS, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE && LockFile(handle, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF)) {
            handles.push_back(handle);
            continue;
        }
        // Read before CloseHandle and the clean-up, which may overwrite it.
        const DWORD error = GetLastError();
        // A new file that could not be locked was still made here.
        const size_t made = handles.size() + (handle != INVALID_HANDLE_VALUE ? 1 : 0);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        LogError("Failed to %s '%s' for atomic restore (%d)", createNew ? "create" : "open", file.target, int(error));
        // Handles are closed before the files are deleted, as a file held open without sharing
        // cannot be deleted.
        CloseAll(handles);
        // Handles are added in file order, so the first entries of the list are the files made
        // here. If the third of three files already exists, made is 2 and only the first two are
        // deleted; the existing one stays. If the third was created but not locked, made is 3.
        for (size_t index = 0; createNew && index < made; ++index)
            DeleteFileW(files[index].target.wc_str());
        return false;
    }
    return true;
}

VSS_FILE_RESTORE_STATUS CopyAtomic(std::vector<HANDLE>& handles, const RestoreFileList& files)
{
    bool failed = false;
    for (const RestoreFileTriple& file : files) {
        CopyFailure failure;
        // One failed copy does not stop the rest; it only turns the result into failed.
        if (!CopyRestoredFile(file.source, file.target, failure)) {
            LogCopyFailure(file, failure);
            failed = true;
        }
    }
    // Closed only after the last copy, so that targets stay held while the others are still being
    // written.
    CloseAll(handles);
    return failed ? kRestoreStatusFailed : kRestoreStatusAll;
}

VSS_FILE_RESTORE_STATUS RestoreComponentFiles(VssComponentInfo& component, const VssWriterInfo& methodInfo,
                                              const RestoreFileList& files)
{
    VSS_RESTOREMETHOD_ENUM method = methodInfo.restoreMethod;
    bool useAlternate = method == kRestoreToAlternateLocation;
    bool targetsUnopenable = false;
    if (method == kRestoreIfNotThere || method == kRestoreIfCanReplace || method == kRestoreAtRebootIfCannotReplace) {
        std::vector<HANDLE> handles;
        if (OpenAtomicTargets(files, method, handles))
            return CopyAtomic(handles, files);
        // Method 6 keeps the original targets and only puts the replacement off to the next start;
        // useAlternate stays false.
        if (method == kRestoreAtRebootIfCannotReplace) {
            method = kRestoreAtReboot;
        } else {
            // From here the method is still 1 or 2, so the files are copied plainly, but to their
            // alternate targets.
            useAlternate = true;
            targetsUnopenable = true;
        }
    }
    // Starts the service again when the component's restore ends.
    std::unique_ptr<ServiceStopper> stopper;
    // The stopper is declared outside this block so that it lasts through the copying below.
    if (method == kStopRestoreStart) {
        stopper = std::make_unique<ServiceStopper>(true);
        if (!stopper->StopService(methodInfo.serviceToStop)) {
            component.restoreFlags |= kRestoreFlagServiceNotStopped;
            return kRestoreStatusNone;
        }
    }
    for (const RestoreFileTriple& file : files) {
        // A separate pass ahead of the copying: one missing destination ends the restore before
        // any file is written by the loop below.
        if (!(useAlternate ? file.alternateTarget : file.target).empty())
            continue;
        // The cause decides the report: in-use targets with no alternate location get a restore
        // flag, a destination missing from the start gets only the log line.
        if (targetsUnopenable) {
            LogError("Could not obtain handles to all files in the component; aborting restore");
            component.restoreFlags |= kRestoreFlagFilesInUse;
        } else {
            LogError("Missing restore destination for '%s'; aborting component restore", file.source);
        }
        return kRestoreStatusNone;
    }
    int failures = 0;
    for (const RestoreFileTriple& file : files) {
        const wxString& destination = useAlternate ? file.alternateTarget : file.target;
        // Reached by method 5 and by method 6 after its targets could not be opened. Success here
        // means that the move is arranged, not that the file is in place.
        if (method == kRestoreAtReboot) {
            if (!ScheduleRestore(file, destination))
                ++failures;
            continue;
        }
        CopyFailure failure;
        if (!CopyRestoredFile(file.source, destination, failure)) {
            LogError("Restore: Failed to copy '%s' to '%s': %d", file.source, destination, int(failure.error));
            ++failures;
        }
    }
    // Any failure gives the failed status, even if other files were restored. An empty file list
    // counts as all restored.
    return failures ? kRestoreStatusFailed : kRestoreStatusAll;
}
