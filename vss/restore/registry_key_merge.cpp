/*
 * Copies chosen keys and values from the running registry into a restored hive loaded under HKLM.
 * MergeKeys sorts entries by their ending into whole-key replacement, subkey merge or single-value
 * copy, with ReplaceKey and CopyKeyTree doing the key copies underneath. What the running registry
 * lacks counts as success and leaves the restored side alone. The first failure ends the run but
 * earlier changes stay, so the caller has to discard the restored hive.
 */
#include "vss/restore/registry_key_merge.h"

#include "platform/base/last_error.h"
#include "platform/registry/reg_key.h"
#include "runtime/log/log.h"

namespace {

const wxString kControlSetAlias = wxS("CurrentControlSet");

// The fallback keeps a failed call from coming back as ERROR_SUCCESS when no last error was set;
// CopyKeyTree would otherwise carry on as if the step had worked.
DWORD LastErrorOr(DWORD fallback)
{
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? fallback : error;
}

bool ReadStart(const wxString& key, long& start)
{
    const wxRegKey subkey(key);
    return subkey.GetValueType(wxS("start")) == wxRegKey::Type_Dword && subkey.QueryValue(wxS("start"), &start);
}

// Every subkey of the source, each merged on its own terms.
bool MergeSubkeys(const wxString& source, const wxString& destination)
{
    wxRegKey key(source);
    if (!key.Exists())
        return true;
    wxString name;
    long index = 0;
    for (bool more = key.GetFirstKey(name, index); more; more = key.GetNextKey(name, index)) {
        const wxString from = source + wxS("\\") + name;
        const wxString to = destination + wxS("\\") + name;
        long sourceStart = 0;
        long destinationStart = 0;
        // A subkey the restored hive lacks is copied whole. When both sides have it, "start"
        // decides, and a live subkey without a DWORD "start" leaves the restored one untouched.
        if (!wxRegKey(to).Exists()) {
            if (!ReplaceKey(from, to)) {
                LogError("MergeKeys: failed key copy for %s", from);
                return false;
            }
        } else if (ReadStart(from, sourceStart)) {
            // A service the running system starts earlier keeps its settings.
            if (ReadStart(to, destinationStart)) {
                // Lower numbers start earlier: live 1 against restored 3 replaces the restored
                // subkey; live 3 against restored 1, or equal values, keeps it.
                if (sourceStart < destinationStart && !ReplaceKey(from, to)) {
                    LogError("MergeKeys: failed to replace subkey with < start: %s", from);
                    return false;
                }
            } else if (!ReplaceKey(from, to)) {
                LogError("MergeKeys: failed to replace subkey with start: %s", from);
                return false;
            }
        }
    }
    return true;
}

bool MergeValue(const wxString& source, const wxString& destination, const wxString& name)
{
    const wxRegKey from(source);
    wxRegKey::ValueType type = wxRegKey::Type_None;
    wxMemoryBuffer data;
    if (!from.Exists() || !from.HasValue(name))
        return true;
    wxRegKey to(destination);
    // Type and bytes pass through raw, so nothing is expanded or converted on the way.
    return from.QueryRawValue(name, type, data) && to.Create() &&
           to.SetRawValue(name, type, data.GetData(), data.GetDataLen());
}

} // namespace

wxString TranslateControlSetPath(const wxString& path, const wxString& controlSet)
{
    if (controlSet.empty() || !path.Left(kControlSetAlias.length()).IsSameAs(kControlSetAlias, false))
        return path;
    // With "ControlSet001", "currentcontrolset\Services\X" becomes "ControlSet001\Services\X".
    return controlSet + path.Mid(kControlSetAlias.length());
}

DWORD DeleteKeyTree(const wxString& key)
{
    wxRegKey doomed(key);
    return doomed.DeleteSelf() ? ERROR_SUCCESS : LastErrorOr(ERROR_CANTWRITE);
}

DWORD CopyKeyTree(const wxString& source, const wxString& destination, bool recurse, bool copyValues,
                  bool failIfExists)
{
    wxRegKey from(source);
    wxRegKey to(destination);
    if (!from.Exists())
        return ERROR_FILE_NOT_FOUND;
    // Noted before Create, because afterwards a key made here looks like one that was already
    // there, and only the former may be deleted on failure.
    const bool existed = to.Exists();
    if (existed && failIfExists)
        return ERROR_ALREADY_EXISTS;
    if (!to.Create())
        return LastErrorOr(ERROR_CANTWRITE);
    DWORD result = ERROR_SUCCESS;
    wxString name;
    long index = 0;
    for (bool more = copyValues && from.GetFirstValue(name, index); more && result == ERROR_SUCCESS;
         more = from.GetNextValue(name, index)) {
        wxRegKey::ValueType type = wxRegKey::Type_None;
        wxMemoryBuffer data;
        if (!from.QueryRawValue(name, type, data) || !to.SetRawValue(name, type, data.GetData(), data.GetDataLen()))
            result = LastErrorOr(ERROR_CANTWRITE);
    }
    // GetFirstKey restarts the index left over from the values. Each level removes the key it made
    // itself, so a failure deep down unwinds to the topmost new key.
    for (bool more = recurse && result == ERROR_SUCCESS && from.GetFirstKey(name, index);
         more && result == ERROR_SUCCESS; more = from.GetNextKey(name, index))
        result = CopyKeyTree(source + wxS("\\") + name, destination + wxS("\\") + name, true, copyValues,
                             failIfExists);
    if (result != ERROR_SUCCESS && !existed)
        DeleteKeyTree(destination);
    return result;
}

bool ReplaceKey(const wxString& source, const wxString& destination)
{
    if (!wxRegKey(source).Exists())
        return true;
    if (wxRegKey(destination).Exists() && DeleteKeyTree(destination) != ERROR_SUCCESS)
        return false;
    const DWORD result = CopyKeyTree(source, destination, true, true, true);
    if (result != ERROR_SUCCESS) {
        LogError("ReplaceKey: failed to copy %s to %s: %d", source, destination, int(result));
        return false;
    }
    return true;
}

bool MergeKeys(const wxString& liveRoot, const wxString& restoredRoot, const wxString& controlSet,
               const std::set<wxString>& entries)
{
    const wxString live = wxS("HKLM\\") + liveRoot + wxS("\\");
    const wxString restored = wxS("HKLM\\") + restoredRoot + wxS("\\");
    for (const wxString& entry : entries) {
        if (entry.EndsWith(wxS("\\"))) {
            const wxString path = entry.Left(entry.length() - 1);
            // Only the restored path is translated: CurrentControlSet is a link Windows makes for
            // the running system, and a hive loaded under another key has just its numbered sets.
            if (!ReplaceKey(live + path, restored + TranslateControlSetPath(path, controlSet))) {
                LogError("MergeKeys: failed key replace for %s", entry);
                return false;
            }
        } else if (entry.length() >= 3 && entry.EndsWith(wxS("\\*"))) {
            const wxString path = entry.Left(entry.length() - 2);
            if (!MergeSubkeys(live + path, restored + TranslateControlSetPath(path, controlSet)))
                return false;
        } else {
            const wxString path = entry.BeforeLast(wxS('\\'));
            // "A\B\C" gives path "A\B" and name "C". An entry without a backslash is a value
            // directly under the root: the path is empty and the whole entry is the name.
            const wxString name = entry.Find(wxS('\\')) == wxNOT_FOUND ? entry : entry.AfterLast(wxS('\\'));
            if (!MergeValue(live + path, restored + TranslateControlSetPath(path, controlSet), name)) {
                LogError("MergeKeys: failed to copy value %s", entry);
                return false;
            }
        }
    }
    return true;
}
