/*
 * Decides whether a file belongs to one overlay. The manifest splits the cases: a file with a
 * backup can only be BackedUp or Changed, told apart by the change journal, and one without can
 * only be Pending, decided by the configuration. Each source is opened only when the kind asked
 * for depends on it.
 */
#include "shell/core/overlay_membership.h"

#include "runtime/settings/option_keys.h"
#include "runtime/settings/settings_section.h"
#include "runtime/system/device_path.h"
#include "shell/core/shell_store_copy.h"
#include "shell/core/thread_manifests.h"
#include "stores/changes/changes_db.h"
#include "stores/config/stat_machine.h"
#include "stores/selection/always_excluded.h"

#include <wx/wxsqlite3.h>

namespace {

bool OverlaysDisabled()
{
    return GetOptionsSection().GetBoolForUser(wxS("disableshelliconoverlays"), true, true);
}

// A database error counts as no backup: no error leaves the decision.
bool HasBackup(SqliteManifest& manifest, const wxString& path)
{
    try {
        return manifest.HasFile(path, 0);
    } catch (const wxSQLite3Exception&) {
        return false;
    }
}

bool IsChangedSinceBackup(const wxString& path)
{
    ChangesDb changes;
    const DevicePath devicePath = MakeDevicePath(path);
    return changes.IsFileChanged(devicePath.device, devicePath.path);
}

// A file without backup that the file-system tree or the last selected set
// including it wants backed up.
bool IsWanted(const wxString& path)
{
    if (IsAlwaysExcludedPath(path))
        return false;
    ConcreteStatMachine attributes;
    if (attributes.GetAttributes(path).dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return false;
    ShellConfigurationStore* copy = GetShellConfigurationStore();
    ConfigurationStore& store = copy->Store();
    bool wanted = false;
    // An excluded path stays unwanted, whatever the tree or the sets say.
    if (store.GetSets().exclusions.count(path) == 0) {
        const int state = store.GetFilesystem().GetPathState(path);
        wanted = state != 0 && state != 2 && state != 8;
        for (const BackupSet& set : store.GetSets().sets) {
            // Later sets override earlier ones and the tree's state. If two selected sets include
            // the file and only the second is marked excluded, the file is not wanted; in the
            // reverse order it is.
            if (set.selected && set.IncludesFile(path, attributes))
                wanted = !set.excluded;
        }
    }
    // store refers into the copy, so the reference is given back only after its last use.
    copy->Release();
    return wanted;
}

} // namespace

bool IsOverlayMember(OverlayKind kind, const wxString& path)
{
    if (OverlaysDisabled())
        return false;
    SqliteManifest* manifest = GetThreadManifest();
    if (!manifest)
        return false;
    bool member = false;
    if (HasBackup(*manifest, path)) {
        // Both sides must agree: a changed file matches Changed (true == true), an unchanged one
        // BackedUp (false == false). Pending is left out first, as it would otherwise match
        // unchanged files.
        if (kind != OverlayKind::Pending)
            member = IsChangedSinceBackup(path) == (kind == OverlayKind::Changed);
    } else if (kind == OverlayKind::Pending) {
        member = IsWanted(path);
    }
    manifest->Release();
    return member;
}
