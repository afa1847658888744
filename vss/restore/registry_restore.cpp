/*
 * Prepares restored registry hives and schedules them to replace the live ones. RestoreRegistry
 * copies the SYSTEM and SOFTWARE hives to temporary places, loads the copies under temporary keys,
 * merges the live keys to be preserved into them, unloads them and then registers a replacement
 * for each hive of the component. LoadedHives owns the copies and loaded keys until the
 * replacements begin, so an early return undoes the preparation. FindHiveKey links each restored
 * file to the registry key it backs. Both hives must be present, even though other hives are
 * scheduled straight from their source files.
 */
#include "vss/restore/registry_restore.h"

#include "platform/files/files.h"
#include "platform/registry/hive_folders.h"
#include "platform/registry/registry_text.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/system/device_path.h"
#include "runtime/system/volume_paths.h"
#include "runtime/threads/time_utils.h"
#include "vss/restore/registry_key_merge.h"
#include "vss/restore/restore_copy.h"
#include "vss/session/component_files.h"

#include <algorithm>
#include <vector>

namespace {

const wxString kRepairFolder = wxS("\\REPAIR\\BACKUP\\BOOTABLESYSTEMSTATE\\REGISTRY\\");
const wxString kConfigFolder = wxS("\\SYSTEM32\\CONFIG\\");
const wxString kMachinePrefix = wxS("\\REGISTRY\\MACHINE\\");
const wxString kUsersPrefix = wxS("\\REGISTRY\\USER\\");
const wxString kSoftwarePrefix = wxS("HKEY_LOCAL_MACHINE\\SOFTWARE\\");
const wxString kHiveList = wxS("HKLM\\SYSTEM\\CurrentControlSet\\Control\\hivelist");
const wxString kKeysNotToRestore = wxS("HKEY_LOCAL_MACHINE\\%s\\%s\\Control\\BackupRestore\\KeysNotToRestore");

// The backslash is part of the comparison, so "...\SYSTEM" matches "SYSTEM" in any case but
// "...\OLDSYSTEM" does not.
bool EndsWithName(const wxString& path, const wxString& name)
{
    return path.Right(name.length() + 1).IsSameAs(wxS("\\") + name, false);
}

void DeleteHiveCopy(const wxString& path)
{
    if (!path.empty())
        DeleteFileTree(path);
}

// The restored SYSTEM and SOFTWARE hives, copied and loaded under the
// temporary keys; everything undone when the object goes, unless kept.
class LoadedHives {
public:
    LoadedHives()
        : systemKey(wxS("SYSTEM_") + GetProductPrefixText()), softwareKey(wxS("SOFTWARE_") + GetProductPrefixText())
    {
    }
    ~LoadedHives()
    {
        // The hives are unloaded before their copies are deleted, since a loaded hive is still
        // backed by its copy.
        Unload();
        if (!kept) {
            DeleteHiveCopy(systemCopy);
            DeleteHiveCopy(softwareCopy);
        }
    }

    bool Load(const wxString& key, const wxString& copy, const char* role)
    {
        // A key left by an earlier run that ended midway.
        if (wxRegKey(wxRegKey::HKLM, key).Exists())
            UnloadHiveFolder(wxRegKey::HKLM, key.ToStdWstring());
        const LONG result = LoadHiveFolder(wxRegKey::HKLM, key.ToStdWstring(), copy.ToStdWstring());
        if (result != ERROR_SUCCESS) {
            LogError("RestoreRegistry: Failed to load restored %s hive (%d)", role, int(result));
            return false;
        }
        // Recorded only after a successful load, so Unload touches just the keys this object
        // loaded.
        loaded.push_back(key);
        return true;
    }

    void Unload()
    {
        for (const wxString& key : loaded)
            UnloadHiveFolder(wxRegKey::HKLM, key.ToStdWstring());
        // Clearing the list makes a second call harmless: RestoreRegistry unloads early, and the
        // destructor calls this again.
        loaded.clear();
    }

    const wxString systemKey;
    const wxString softwareKey;
    wxString systemCopy;
    wxString softwareCopy;
    // Set once the copies may be in use by scheduled replacements; from then on RestoreRegistry
    // itself deletes the ones that were not scheduled.
    bool kept = false;

private:
    std::vector<wxString> loaded;
};

// The control set the restored SYSTEM hive starts with; empty when unknown.
wxString RestoredControlSet(const wxString& systemKey)
{
    const wxRegKey select(wxS("HKLM\\") + systemKey + wxS("\\Select"));
    long current = 0;
    if (select.GetValueType(wxS("Current")) != wxRegKey::Type_Dword || !select.QueryValue(wxS("Current"), &current))
        return wxString();
    // Padded to three digits as the key names are: a Current of 1 gives "ControlSet001".
    return wxString::Format("ControlSet%03ld", current);
}

} // namespace

wxString CopyHiveToTemp(const RestoreFileTriple& file)
{
    // MakeRestoreTempFile leaves an empty file behind to claim the name. It has to go before the
    // copy, because a hive here is a folder and needs that path for itself.
    const wxString temp = MakeRestoreTempFile();
    if (temp.empty())
        return temp;
    // The name is the service's own: its temporary folder is no one else's.
    DeleteFileW(temp.wc_str());
    const LONG result = CopyHiveFolder(file.source.ToStdWstring(), temp.ToStdWstring());
    if (result != ERROR_SUCCESS) {
        LogError("Could not create temp copy of restored hive %s (%d)", file.source, int(result));
        return wxString();
    }
    return temp;
}

void ReadKeysNotToRestore(std::set<wxString>& softwareEntries, const wxString& key, std::set<wxString>& systemEntries)
{
    wxRegKey list(key);
    if (!list.Exists())
        return;
    wxString name;
    long index = 0;
    for (bool more = list.GetFirstValue(name, index); more; more = list.GetNextValue(name, index)) {
        wxRegKey::ValueType type = wxRegKey::Type_None;
        wxMemoryBuffer data;
        // An unreadable value is passed over and the remaining ones are still read, so one bad
        // list does not lose the others.
        if (!list.QueryRawValue(name, type, data))
            continue;
        const std::wstring texts = FromUtf16Le(static_cast<const BYTE*>(data.GetData()), data.GetDataLen());
        for (size_t start = 0; start < texts.size();) {
            // The texts are separated by nulls. When the last one has no terminator, find returns
            // npos and the minimum cuts it at the end of the data; "A\0B" gives "A" and "B".
            const size_t end = std::min(texts.find(L'\0', start), texts.size());
            const wxString entry = texts.substr(start, end - start);
            start = end + 1;
            // Empty pieces come from the closing double null and would otherwise be merged as an
            // entry for the root itself.
            if (entry.empty())
                continue;
            if (entry.Left(kSoftwarePrefix.length()).IsSameAs(kSoftwarePrefix, false))
                softwareEntries.insert(entry.Mid(kSoftwarePrefix.length()));
            else
                systemEntries.insert(entry);
        }
    }
}

bool FindHiveKey(const wxString& target, HiveKey& hive)
{
    // Paths keep their case here: only the repair folder is matched
    // without it, and the live file is taken as the disk spells it.
    wxString live = target;
    // The upper-case form serves only to find the position; the pieces are cut from the original
    // text. "C:\Windows\Repair\Backup\BootableSystemState\Registry\SYSTEM" becomes
    // "C:\Windows\SYSTEM32\CONFIG\SYSTEM".
    const int repair = target.Upper().Find(kRepairFolder);
    if (repair != wxNOT_FOUND)
        live = target.Left(repair) + kConfigFolder + target.Mid(repair + kRepairFolder.length());
    if (live.length() > 3 && live[1] == wxS(':'))
        live = ResolveCasedPath(live.Left(3), live.Mid(3));
    hive.liveFile = GetLongPath(live);
    // The hivelist data names files by device rather than drive letter, so the live path is
    // brought into that form before comparing. Without a device nothing can match, and the search
    // ends in the error below.
    const DevicePath device = MakeDevicePath(hive.liveFile);
    const wxString deviceForm = device.device + device.path;
    wxRegKey list(kHiveList);
    wxString name;
    long index = 0;
    for (bool more = list.Exists() && list.GetFirstValue(name, index); more; more = list.GetNextValue(name, index)) {
        wxString data;
        if (device.device.empty() || list.GetValueType(name) != wxRegKey::Type_String ||
            !list.QueryValue(name, data, true))
            continue;
        if (!data.IsSameAs(deviceForm, false))
            continue;
        // Prefixes are matched in upper case but the key name is cut from the original:
        // "\REGISTRY\MACHINE\SYSTEM" gives "SYSTEM" below HKLM.
        const wxString upper = name.Upper();
        if (upper.StartsWith(kMachinePrefix)) {
            hive.usersRoot = false;
            hive.keyName = name.Mid(kMachinePrefix.length());
        } else if (upper.StartsWith(kUsersPrefix)) {
            hive.usersRoot = true;
            hive.keyName = name.Mid(kUsersPrefix.length());
        } else {
            LogError("Don't recognize base key in %s", name);
            return false;
        }
        return true;
    }
    LogError("Can't find %s in hivelist", target);
    return false;
}

VSS_FILE_RESTORE_STATUS RestoreRegistry(VssComponentInfo& component, const VssWriterInfo& installed,
                                        const wxString& stagingDirectory)
{
    RestoreFileList files;
    if (!CollectComponentRestoreFiles(files, component, installed, stagingDirectory, StagedEntries::Hives))
        return kRestoreStatusNone;
    LoadedHives hives;
    for (const RestoreFileTriple& file : files) {
        // The first file of each name wins. A failed copy leaves the path empty, which the check
        // after the loop treats like a missing hive.
        if (EndsWithName(file.source, wxS("SYSTEM")) && hives.systemCopy.empty())
            hives.systemCopy = CopyHiveToTemp(file);
        else if (EndsWithName(file.source, wxS("SOFTWARE")) && hives.softwareCopy.empty())
            hives.softwareCopy = CopyHiveToTemp(file);
    }
    if (hives.systemCopy.empty() || hives.softwareCopy.empty()) {
        LogError("RestoreRegistry: Restored SYSTEM and/or SOFTWARE hive not present");
        return kRestoreStatusNone;
    }
    if (!hives.Load(hives.systemKey, hives.systemCopy, "SYSTEM") ||
        !hives.Load(hives.softwareKey, hives.softwareCopy, "SOFTWARE"))
        return kRestoreStatusNone;
    // Read from the loaded copy, not the live registry: the restored system may use a different
    // control set from the one running now.
    const wxString controlSet = RestoredControlSet(hives.systemKey);
    if (controlSet.empty()) {
        LogError("RestoreRegistry: failed to determine CurrentControlSet mapping in temporary SYSTEM hive");
        return kRestoreStatusNone;
    }
    std::set<wxString> softwareEntries;
    std::set<wxString> systemEntries;
    // The live list and the restored hive's own list are joined; the sets drop entries that both
    // contain.
    ReadKeysNotToRestore(softwareEntries, wxString::Format(kKeysNotToRestore, "SYSTEM", "CurrentControlSet"),
                         systemEntries);
    ReadKeysNotToRestore(softwareEntries, wxString::Format(kKeysNotToRestore, hives.systemKey, controlSet),
                         systemEntries);
    // SOFTWARE has no control sets, so the empty name leaves its paths as they are.
    if (!MergeKeys(wxS("SYSTEM"), hives.systemKey, controlSet, systemEntries) ||
        !MergeKeys(wxS("SOFTWARE"), hives.softwareKey, wxString(), softwareEntries)) {
        LogError("RestoreRegistry: failed to merge keys");
        return kRestoreStatusNone;
    }
    // The merged changes are flushed and the hives unloaded before the copies are handed over, so
    // each copy is complete and no longer in use.
    RegFlushKey(wxRegKey::HKLM);
    hives.Unload();
    // From here the copies belong to the replacements at the next start.
    hives.kept = true;
    // Taken once, so all the old hives of one restore carry the same suffix.
    const std::int64_t now = GetCurrentTimeMs();
    size_t replaced = 0;
    std::set<wxString> scheduled;
    for (const RestoreFileTriple& file : files) {
        // SYSTEM and SOFTWARE must come from the merged copies; taking their source files would
        // lose the preserved keys.
        const wxString newFile = EndsWithName(file.source, wxS("SYSTEM"))     ? hives.systemCopy
                                 : EndsWithName(file.source, wxS("SOFTWARE")) ? hives.softwareCopy
                                                                              : file.source;
        HiveKey hive;
        if (!FindHiveKey(file.target, hive)) {
            LogWarning("Don't know how to restore %s", file.target);
            break;
        }
        const wxString oldFile = wxString::Format("%s.%s_%lld", hive.liveFile, GetProductPrefixText(),
                                                  static_cast<long long>(now));
        LogInfo("RegReplaceKey: %s <= %s", hive.keyName, newFile);
        const LONG result = RegReplaceKeyW(hive.usersRoot ? wxRegKey::HKUSR : wxRegKey::HKLM,
                                           hive.keyName.ToStdWstring(), newFile.ToStdWstring(),
                                           oldFile.ToStdWstring());
        if (result != ERROR_SUCCESS) {
            LogError("RestoreRegistry: Failed to replace hive %s: %d", file.target, int(result));
            break;
        }
        scheduled.insert(newFile);
        ++replaced;
    }
    // Scheduled copies must stay for the next start, even after a failure; only those no
    // replacement refers to are deleted.
    if (replaced < files.size()) {
        for (const wxString& copy : {hives.systemCopy, hives.softwareCopy})
            if (!scheduled.count(copy))
                DeleteHiveCopy(copy);
        // With three files and a failure on the second, one hive is already scheduled and the
        // status is failed; a failure on the first gives none.
        return replaced > 0 ? kRestoreStatusFailed : kRestoreStatusNone;
    }
    component.restoreFlags |= kRestoreFlagReboot;
    return kRestoreStatusAll;
}
