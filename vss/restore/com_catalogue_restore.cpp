/*
 * Restores the COM+ registration database by passing its one backup file to a function looked up
 * in a system library. Everything that can fail without side effects, from the file list to the
 * function lookup, is settled before the service is stopped. Only a successful call reports the
 * component as restored.
 */
#include "vss/restore/com_catalogue_restore.h"

#include "platform/system/system_libraries.h"
#include "runtime/log/log.h"
#include "runtime/system/service_stopper.h"

namespace {

using RegDbRestoreFunction = HRESULT (*)(const wchar_t* path);

} // namespace

VSS_FILE_RESTORE_STATUS RestoreComRegDb(VssComponentInfo& component, const VssWriterInfo& installed,
                                        const wxString& stagingDirectory)
{
    RestoreFileList files;
    if (!CollectComponentRestoreFiles(files, component, installed, stagingDirectory))
        return kRestoreStatusNone;
    // The restore function takes a single path, so an empty list or a second file makes the set
    // unusable, and the component is flagged.
    if (files.size() != 1) {
        LogError("Unrecognized files in COM+ REGDB backup set");
        component.restoreFlags |= kRestoreFlagUnfitFiles;
        return kRestoreStatusNone;
    }
    HMODULE library = LoadSystemLibraryW(L"catsrvut.dll");
    // A second library name is tried before giving up.
    if (!library)
        library = LoadSystemLibraryW(L"catsvcut.dll");
    if (!library) {
        LogError("RestoreComRegDb: Couldn't load catsrvut.dll");
        return kRestoreStatusNone;
    }
    const auto restore = reinterpret_cast<RegDbRestoreFunction>(GetSystemProcAddress(library, "RegDBRestore"));
    if (!restore) {
        LogError("catsrvut.dll!RegDBRestore not found");
        return kRestoreStatusNone;
    }
    // Lives until the function returns, so it spans the restore call below.
    ServiceStopper stopper(true);
    if (!stopper.StopService(wxS("COMSysApp"))) {
        LogError("Couldn't stop COMSysApp to restore COM+ REGDB");
        component.restoreFlags |= kRestoreFlagServiceNotStopped;
        return kRestoreStatusNone;
    }
    // Gets the staged source file, not the target path; the library does the writing.
    const HRESULT result = restore(files.front().source.wc_str());
    if (FAILED(result)) {
        LogError("catsrvut.dll!RegDbRestore returned error: %08x", result);
        return kRestoreStatusNone;
    }
    return kRestoreStatusAll;
}
