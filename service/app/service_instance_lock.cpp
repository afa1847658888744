/*
 * Keeps a second service process off the same data folder by locking the first byte of
 * service.lock there.
 */
#include "service/app/service_instance_lock.h"

#include "platform/files/files.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"

bool TakeServiceInstanceLock()
{
    const wxString folder = GetDataFolder();
    const wxString path = folder + (folder.EndsWith(L"\\") ? L"" : L"\\") + L"service.lock";
    // Never closed: the lock lasts as long as the process.
    static HANDLE held = INVALID_HANDLE_VALUE;
    // A repeated call answers from the handle already held and takes no second lock.
    if (held != INVALID_HANDLE_VALUE)
        return true;
    // Shared for reading and writing, so a second process can open the file too and fails at
    // LockFile instead, where the cause can be told apart.
    HANDLE file = CreateFileW(path.wc_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogSysError("Unable to open the service's lock file %s", path);
        return false;
    }
    if (!LockFile(file, 0, 0, 1, 0)) {
        // Read before CloseHandle, which may overwrite the last error.
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION)
            LogError("Another service runs on the machine folder %s; this one stops.", folder);
        else
            LogError("Unable to lock the service's lock file %s: %d", path, int(error));
        return false;
    }
    held = file;
    return true;
}
