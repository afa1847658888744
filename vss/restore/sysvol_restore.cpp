/*
 * Rebuilds the SYSVOL tree from staged files while NTFRS is stopped. The root and domain are not
 * configured anywhere here but read from the targets, so the file list must be collected before
 * folders and junctions can be made, and those must stand before files are copied. A failure
 * before the copying gives kRestoreStatusNone and a failed copy gives kRestoreStatusFailed. The
 * replica flags are written only after every copy has succeeded.
 */
#include "vss/restore/sysvol_restore.h"

#include "platform/files/create_directory.h"
#include "platform/files/files.h"
#include "platform/base/last_error.h"
#include "platform/registry/reg_key.h"
#include "runtime/log/log.h"
#include "runtime/system/junctions.h"
#include "runtime/system/service_stopper.h"
#include "vss/restore/restore_copy.h"
#include "vss/restore/restore_status.h"

#include <vector>

namespace {

// Both markers must stay in lower case, as they are searched for in lowered targets.
const wxString kSysvolMarker = wxS("\\sysvol\\sysvol\\");
const wxString kPoliciesMarker = wxS("\\policies");
const wxString kReplicaSets =
    wxS("HKLM\\SYSTEM\\CurrentControlSet\\Services\\NtFrs\\Parameters\\Cumulative Replica Sets");
constexpr long kBurFlagsAuthoritative = 0xD4;
constexpr long kBurFlagsNonAuthoritative = 0xD2;

bool IsCreated(DWORD result)
{
    return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
}

// A bare drive ("C:") or a share root ("\\server") has no folder to make.
bool IsRootOnly(const wxString& folder)
{
    // "C:" and "\\server" are roots. "\\server\share" is not, because a backslash follows the
    // server name, so it goes on to folder creation.
    if (folder.length() == 2 && folder[1] == wxS(':'))
        return true;
    return folder.StartsWith(wxS("\\\\")) && folder.find(wxS('\\'), 2) == wxString::npos;
}

void SetBurFlags(bool authoritative)
{
    wxRegKey sets(kReplicaSets);
    wxString name;
    long index = 0;
    // A missing key or one without subkeys ends the loop at once, and nothing is written.
    for (bool more = sets.Exists() && sets.GetFirstKey(name, index); more; more = sets.GetNextKey(name, index)) {
        if (!MatchesWildcard(name.ToStdWstring(), kGuidNamePattern.ToStdWstring()))
            continue;
        wxRegKey set(kReplicaSets + wxS("\\") + name);
        // A set without the value is passed over, so the value is never created, only changed. The
        // first set that has it ends the search, whether or not the write succeeds.
        if (!set.HasValue(wxS("BurFlags")))
            continue;
        if (!set.SetValue(wxS("BurFlags"), authoritative ? kBurFlagsAuthoritative : kBurFlagsNonAuthoritative))
            LogSysError("Unable to set BurFlags of replica set %s", name);
        return;
    }
}

} // namespace

bool FindSysvolPaths(const RestoreFileList& files, wxString& root, wxString& domain)
{
    for (const RestoreFileTriple& file : files) {
        // Positions found in the lowered copy are used on the original text, which keeps its case.
        // For "C:\W\SYSVOL\sysvol\dom\Policies\a" the marker is at 4 and start is 19; the root is
        // the first 4 + 7 characters, "C:\W\SYSVOL", and the domain runs from 19 to 22, "dom".
        const wxString lower = file.target.Lower();
        const size_t sysvol = lower.find(kSysvolMarker);
        if (sysvol == wxString::npos)
            continue;
        const size_t start = sysvol + kSysvolMarker.length();
        const size_t policies = lower.find(kPoliciesMarker, start);
        // A backslash in between means more than one folder, as in "\sysvol\sysvol\a\b\policies",
        // and such a target names no domain.
        if (policies == wxString::npos || lower.substr(start, policies - start).find(wxS('\\')) != wxString::npos)
            continue;
        root = file.target.Left(sysvol + 7);
        domain = file.target.Mid(start, policies - start);
        return true;
    }
    return false;
}

bool EnsureFolder(const wxString& path)
{
    // SHCreateDirectoryExW needs a full path and fails on a relative one. It returns its error
    // instead of leaving it to GetLastError.
    return IsCreated(SHCreateDirectoryExW(nullptr, path.wc_str(), nullptr));
}

// Takes the target first, while CreateJunction takes the junction first. Both are plain strings,
// so swapped arguments would still compile.
bool EnsureJunction(const wxString& target, const wxString& junction)
{
    wxString existing;
    if (GetJunctionTarget(junction, existing) && existing.IsSameAs(target, false))
        return true;
    return CreateJunction(junction, target);
}

bool EnsureParentFolder(const wxString& path)
{
    const wxString parent = path.BeforeLast(wxS('\\'));
    if (IsRootOnly(parent))
        return true;
    const DWORD result = SHCreateDirectoryExW(nullptr, parent.wc_str(), nullptr);
    if (IsCreated(result) || result == ERROR_FILE_EXISTS)
        return true;
    LogError("Unable to create directory %s for restore: %d", parent, int(result));
    return false;
}

VSS_FILE_RESTORE_STATUS RestoreSysvol(bool authoritative, VssComponentInfo& component, const VssWriterInfo& installed,
                                      const wxString& stagingDirectory)
{
    ServiceStopper stopper(true);
    // NTFRS has to be down before any folder or file is touched, so this comes first and a failure
    // leaves the tree as it was.
    if (!stopper.StopService(wxS("ntfrs"))) {
        LogError("Couldn't stop NTFRS to restore SYSVOL");
        component.restoreFlags |= kRestoreFlagServiceNotStopped;
        return kRestoreStatusNone;
    }
    RestoreFileList files;
    if (!CollectComponentRestoreFiles(files, component, installed, stagingDirectory))
        return kRestoreStatusNone;
    wxString root;
    wxString domain;
    // An empty file list ends here too, before any folder is made.
    if (!FindSysvolPaths(files, root, domain)) {
        LogError("Missing sysvol policies folder in restore media");
        return kRestoreStatusNone;
    }
    // The empty entry is the root itself. "\sysvol" and "\staging areas" must exist because the
    // junctions are created inside them.
    for (const wchar_t* folder : {L"", L"\\domain", L"\\staging", L"\\staging\\domain", L"\\staging areas",
                                  L"\\domain\\Policies", L"\\domain\\scripts", L"\\sysvol"}) {
        if (!EnsureFolder(root + folder)) {
            LogError("Sysvol restore: can't create %s", root + folder);
            return kRestoreStatusNone;
        }
    }
    // For the root "C:\W\SYSVOL" and the domain "dom", "C:\W\SYSVOL\sysvol\dom" leads to
    // "C:\W\SYSVOL\domain", and "staging areas\dom" leads to "staging\domain".
    const wxString sysvolJunction = root + wxS("\\sysvol\\") + domain;
    const wxString stagingJunction = root + wxS("\\staging areas\\") + domain;
    const struct {
        wxString junction;
        wxString target;
    } junctions[] = {{sysvolJunction, root + wxS("\\domain")}, {stagingJunction, root + wxS("\\staging\\domain")}};
    for (const auto& link : junctions) {
        if (!EnsureJunction(link.target, link.junction)) {
            LogError("Sysvol restore: can't link %s to %s", link.junction, link.target);
            return kRestoreStatusNone;
        }
    }
    // One failed file does not stop the others; it only decides the final status.
    bool failed = false;
    for (const RestoreFileTriple& file : files) {
        // Behind a junction: the same file is restored under its own path.
        const wxString target = file.target.Lower();
        // The closing backslash keeps a sibling such as "dom2" from being skipped. Targets skipped
        // here may still have supplied the root and domain above.
        if (target.StartsWith((sysvolJunction + wxS("\\")).Lower()) ||
            target.StartsWith((stagingJunction + wxS("\\")).Lower()))
            continue;
        CopyFailure failure;
        if (!EnsureParentFolder(file.target)) {
            failed = true;
        } else if (!CopyRestoredFile(file.source, file.target, failure)) {
            // Makes the copy's own error the last error again before LogSysError runs.
            SetLastError(failure.error);
            LogSysError("Failed to restore %s to %s: %d", file.source, file.target, int(failure.error));
            failed = true;
        }
    }
    if (failed)
        return kRestoreStatusFailed;
    // Reached only with the tree complete; after a failed copy the flags keep their old value.
    SetBurFlags(authoritative);
    return kRestoreStatusAll;
}
