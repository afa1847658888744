/*
 * Finds the simple.map version for a backup time in the manifest and returns the path of its local
 * copy, or has the service restore one. An existing copy ends the call at once. Otherwise a
 * request goes into state.dat, its id goes out through the pipe queue, and state.dat is polled
 * until the request ends. With a wait record the polling runs on a detached thread that reports
 * through the record; without one the same loop runs on the caller's thread, over a local record.
 */
#include "shell/core/simple_map_copy.h"

#include "platform/base/close_handle.h"
#include "platform/base/last_error.h"
#include "platform/files/file_metadata.h"
#include "platform/files/files.h"
#include "platform/io/event.h"
#include "platform/io/wait_objects.h"
#include "platform/pipes/client_credentials.h"
#include "platform/system/system_time.h"
#include "platform/temp/private_folder.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/log/log.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/results/result_codes.h"
#include "runtime/security/user_admin.h"
#include "runtime/settings/user_info.h"
#include "runtime/temp/temp_directory.h"
#include "shell/core/shell_module_references.h"
#include "stores/manifest/manifest_files.h"
#include "stores/restores/restores_db.h"

#include <wx/thread.h>
#include <wx/utils.h>

#include <cctype>
#include <system_error>
#include <thread>

namespace {

constexpr DWORD kPollMilliseconds = 50;

// The hash names the copy's file: anything but hexadecimal digits could
// lead the name out of the folder.
bool IsHashText(const wxString& hash)
{
    if (hash.empty() || hash.length() > 64)
        return false;
    for (const wxUniChar c : hash) {
        // Characters from 128 up become 0, which is no hexadecimal digit. A bare cast would keep
        // only the low byte and let U+0141 pass as 0x41, the letter A.
        if (!std::isxdigit(static_cast<unsigned char>(c.GetValue() < 128 ? c.GetValue() : 0)))
            return false;
    }
    return true;
}

void Finish(SimpleMapWaitRecord* wait, std::int32_t result)
{
    if (!wait)
        return;
    // Stored before the event is set, so whoever the event wakes reads the final result.
    wait->result = result;
    SetEvent(wait->doneEvent);
}

bool Signalled(HANDLE event, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &event, FALSE, milliseconds) == WAIT_OBJECT_0;
}

// Polls state.dat until the request has ended; the record's result is the
// request's, or CancelCode::User when the caller or the thread's stop request ended the
// wait first.
void WaitForRestoreRequest(const std::shared_ptr<SimpleMapWaitRecord>& record)
{
    RestoresDb restores;
    // Null on the main thread and on threads wxWidgets did not create; without a cancel event,
    // only the request's end then stops the loop.
    wxThread* thread = wxThread::IsMain() ? nullptr : wxThread::This();
    for (;;) {
        std::int32_t result = -3;
        // Asked before any cancel check, so a request that has already ended reports its own
        // result even if the caller has cancelled too.
        if (restores.GetRestoreStatus(record->restoreId, result)) {
            Finish(record.get(), result);
            return;
        }
        if (record->cancelEvent) {
            // This wait is also the pause between two polls, so a cancel is noticed at once and
            // not after the rest of the 50 ms.
            if (Signalled(record->cancelEvent, kPollMilliseconds)) {
                Finish(record.get(), CancelCode::User);
                return;
            }
            continue;
        }
        if (thread && thread->TestDestroy()) {
            Finish(record.get(), CancelCode::User);
            return;
        }
        wxMilliSleep(kPollMilliseconds);
    }
}

// The wait thread's whole life runs in the module's code: it holds a module
// reference, taken before it starts, and lets it go last, after the store
// and the record.
void RunWaitThread(std::shared_ptr<SimpleMapWaitRecord> record)
{
    WaitForRestoreRequest(record);
    record.reset();
    ReleaseShellModuleReference();
}

// Sets the copy's last-write time to now; false, logged, when it exists
// but cannot be opened. missing tells a copy that is not there.
bool TouchCopy(const wxString& path, std::int64_t backupTime, bool& missing)
{
    HANDLE file = CreateFileW(path.wc_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Only a file that is not found counts as missing. Any other failure, such as a sharing
    // violation, may mean that a copy exists, and the caller then requests no restore over it.
    missing = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND;
    if (file == INVALID_HANDLE_VALUE) {
        if (!missing)
            LogError("Failed to open simple.map(%lld)", static_cast<long long>(backupTime));
        return false;
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(file, nullptr, nullptr, &now);
    CloseHandle(file);
    return true;
}

} // namespace

SimpleMapWaitRecord::SimpleMapWaitRecord()
    : cancelEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), doneEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

SimpleMapWaitRecord::~SimpleMapWaitRecord()
{
    if (cancelEvent)
        CloseHandle(cancelEvent);
    if (doneEvent)
        CloseHandle(doneEvent);
}

wxString GetSimpleMapCacheFolder()
{
    const wxString temp = LookupTempDirectory();
    std::wstring folder;
    if (temp.empty() || !MakePrivateFolder(temp.ToStdWstring(),
                                           std::wstring(LoadBrandingText(TextId::ProductPrefix)) + L"-shell", folder))
        return wxString();
    return folder;
}

wxString FetchSimpleMap(std::int64_t& backupTime, const wxString& machineId, SqliteManifest* manifest,
                        const std::shared_ptr<SimpleMapWaitRecord>& wait, BroadcastQueue* pipeQueue,
                        bool allowRestore)
{
    // A record may be used again, and its done event would still be set from the previous call.
    if (wait) {
        ResetEvent(wait->doneEvent);
        wait->result = -1;
    }
    ManifestPtr held;
    if (manifest) {
        // held drops one reference when it goes, so it takes its own and leaves the caller's
        // untouched.
        manifest->AddRef();
        held.reset(manifest);
    } else {
        held = OpenManifest(wxString(), true);
    }
    if (!held || !held->IsOpen()) {
        Finish(wait.get(), 0);
        return wxString();
    }
    const wxString machine = machineId.empty() ? GetMachineId() : machineId;
    const std::unique_ptr<PatchInfo> version = held->GetPatchInfo("simple.map", backupTime);
    // A missing version, an unfit hash and an unavailable folder all end as an empty folder name,
    // handled once below.
    const wxString folder = version && IsHashText(version->hash) ? GetSimpleMapCacheFolder() : wxString();
    if (folder.empty()) {
        Finish(wait.get(), 0);
        return wxString();
    }
    // Written back even when the path returned is empty: a caller that passed -1 and asks again
    // with the same variable gets this version, not one that became the newest meanwhile.
    backupTime = version->backuptime;
    // Versions with the same content share one copy. Prefix "abc" and hash "3f2a" give
    // "abc_3f2a_simple.map" in the folder.
    const wxString path = folder + LoadBrandingText(TextId::ProductPrefix) + "_" + version->hash + "_simple.map";
    bool missing = false;
    if (TouchCopy(path, backupTime, missing)) {
        Finish(wait.get(), 0);
        return path;
    }
    if (!missing || !allowRestore || !IsUserAdmin()) {
        Finish(wait.get(), 0);
        return wxString();
    }

    const RestoreFile file("simple.map", path, version->filesize, true, version->ctime, version->backuptime,
                           version->attribs);
    std::int64_t restoreId = -1;
    {
        // Only a request of this user's for exactly this copy is announced
        // again: one with rows of anyone else's would run as this user.
        const DWORD user = GetProcessCredentials().userId;
        RestoresDb restores;
        // A second call while the first request is still open finds its id and waits for the same
        // restore; -1 means there is none, and a new request is written.
        restoreId = restores.FindOpenRestore(file, machine, user);
        if (restoreId == -1)
            restoreId = restores.RequestRestore({file}, machine, wxString(), wxString(), user, true);
    }
    if (restoreId == -1 || !pipeQueue) {
        Finish(wait.get(), 0);
        return wxString();
    }
    pipeQueue->Push(std::make_unique<PipeMessage>(PipeMessageCode::RestoreStart, restoreId));
    // The wait can be long and needs nothing more from the manifest, so this reference is not kept
    // through it.
    held.reset();
    if (wait) {
        // Set before the thread starts, because its first poll reads the id.
        wait->restoreId = restoreId;
        AddShellModuleReference();
        try {
            std::thread(RunWaitThread, wait).detach();
        } catch (const std::system_error&) {
            // No thread started, so the reference and the done event that RunWaitThread would have
            // dealt with are settled here.
            ReleaseShellModuleReference();
            Finish(wait.get(), 0);
        }
        return wxString();
    }
    auto local = std::make_shared<SimpleMapWaitRecord>();
    // Nobody else holds this record to set its event. A null handle makes the loop take its other
    // branch, which sleeps and checks the thread's stop request, and the destructor skips it.
    CloseHandle(local->cancelEvent);
    local->cancelEvent = nullptr;
    local->restoreId = restoreId;
    WaitForRestoreRequest(local);
    // A cancelled or failed restore gives an empty path, since the file may not be there.
    return local->result == ResultCode::Ok ? path : wxString();
}
