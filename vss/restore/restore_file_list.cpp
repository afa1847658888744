/*
 * Works out which staged entry goes to which live path for a component. Each descriptor's backup
 * location is turned into a folder below the staging directory, that folder is listed, and the
 * relative paths found are joined to the descriptor's live folder and, where a mapping fits, to an
 * alternate one. The finished list is then checked against the installed writer's descriptors, and
 * a single target that fits none of them empties it. Staged folders and targets pass through
 * FullPath first, so ".." parts are resolved before the checks.
 */
#include "vss/restore/restore_file_list.h"

#include "platform/files/files.h"
#include "platform/files/path_names.h"
#include "runtime/log/log.h"
#include "vss/session/component_files.h"

#include <wx/arrstr.h>

namespace {

// Drops one backslash at most. "C:\" becomes "C:", the same form BeforeLast leaves of "C:\a.txt",
// so files directly in a drive's root still compare equal to their declared folder.
wxString WithoutTrailingBackslash(const wxString& path)
{
    return path.EndsWith(wxS("\\")) ? path.Left(path.length() - 1) : path;
}

// The full path, "." and ".." resolved; empty when it has none.
wxString FullPath(const wxString& path)
{
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(path.wc_str(), MAX_PATH, full, nullptr);
    // With too small a buffer GetFullPathNameW returns the size it needs, not a length, so
    // MAX_PATH or more means that the buffer holds no usable path.
    return length == 0 || length >= MAX_PATH ? wxString() : WithoutTrailingBackslash(wxString(full, length));
}

// Whether the folder path below root passes through no link.
bool IsLinkFree(const wxString& root, const wxString& below)
{
    wxString path = root;
    // The '\0' turns off wxSplit's escape character, which by default is the backslash, the
    // separator here.
    for (const wxString& part : wxSplit(below, wxS('\\'), wxS('\0'))) {
        if (part.empty())
            continue;
        path = JoinPath(path, part);
        const DWORD attributes = GetFileAttributesW(path.wc_str());
        // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing folder
        // would pass for a link. A missing folder is let through; listing it simply finds nothing.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
    }
    return true;
}

// A declared file: in a descriptor's folder (or below it, for a recursive
// one), its name matching the spec. Exact case: here case tells files apart.
bool IsDeclaredTarget(const wxString& target, const VssComponentInfo& component)
{
    const wxString folder = target.BeforeLast(wxS('\\'));
    const wxString name = target.AfterLast(wxS('\\'));
    for (const std::vector<VssFileSpec>* specs : {&component.files, &component.databaseFiles,
                                                  &component.databaseLogFiles}) {
        for (const VssFileSpec& spec : *specs) {
            const wxString declared = FullPath(ExpandForUser(spec.path));
            // The added backslash keeps "C:\Data2" from counting as below "C:\Data".
            const bool inFolder = folder == declared || (spec.recursive && folder.StartsWith(declared + wxS("\\")));
            // FullPath gives empty text on failure, and an unresolved target has an empty folder
            // too. Without the first test the two would match each other.
            if (!declared.empty() && inFolder && MatchesWildcard(name.ToStdWstring(), spec.fileSpec.ToStdWstring()))
                return true;
        }
    }
    return false;
}

const VssComponentInfo* FindInstalledComponent(const VssWriterInfo& installed, const VssComponentInfo& component)
{
    for (const VssComponentInfo& candidate : installed.components)
        if (candidate.logicalPath == component.logicalPath && candidate.componentName == component.componentName)
            return &candidate;
    return nullptr;
}

} // namespace

bool SamePath(const wxString& a, const wxString& b)
{
    // Settled before trimming, since "\" trims to empty text and would otherwise equal an empty
    // path.
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    return WithoutTrailingBackslash(a).IsSameAs(WithoutTrailingBackslash(b), false);
}

void ListStagedFiles(const wxString& root, const wxString& relative, const wxString& fileSpec, bool recursive,
                     StagedEntries entries, std::vector<wxString>& files)
{
    const wxString directory = JoinPath(root, relative);
    WIN32_FIND_DATAW entry;
    // A recursive listing has to ask for "*", because subfolders need not match the spec
    // themselves; names are then matched one by one below. Otherwise the search applies the spec
    // itself.
    const HANDLE search =
        FindFirstFileW(JoinPath(directory, recursive ? wxString(wxS("*")) : fileSpec).wc_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const wxString name = entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || name == wxS(".") || name == wxS(".."))
            continue;
        const bool matches = !recursive || MatchesWildcard(name.ToStdWstring(), fileSpec.ToStdWstring());
        const bool folder = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // For Files the entry must not be a folder, for Hives it must be one. A matching hive
        // folder is taken and, through the else, not entered; in a recursive Files listing a
        // folder is entered whether or not its name matches.
        if (folder == (entries == StagedEntries::Hives) && matches)
            files.push_back(JoinPath(relative, name));
        else if (folder && recursive)
            ListStagedFiles(root, JoinPath(relative, name), fileSpec, true, entries, files);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

bool FindStagedFiles(const wxString& backupLocation, const wxString& fileSpec, bool recursive,
                     const wxString& stagingDirectory, StagedEntries entries, std::vector<wxString>& files,
                     wxString& stagedDirectory)
{
    wxString below = backupLocation;
    // With the staging directory "D:\Stage", the location "C:\Data" becomes "C\Data" and is looked
    // for in "D:\Stage\C\Data".
    below.Replace(wxS(":"), wxString());
    below.Replace(wxS("?"), wxString());
    const wxString root = FullPath(stagingDirectory);
    stagedDirectory = FullPath(JoinPath(stagingDirectory, below));
    // "C:\..\..\x" below "D:\Stage" resolves to "D:\x" and is refused here, as is the staging
    // directory itself. The link check runs last because its Mid() relies on the root being a
    // prefix.
    if (root.empty() || !stagedDirectory.StartsWith(root + wxS("\\")) ||
        !IsLinkFree(root, stagedDirectory.Mid(root.length()))) {
        LogWarning("Staged files of %s are not restored: their folder lies outside the staging directory",
                   backupLocation);
        return false;
    }
    // The list may already hold entries, so success is judged by its growth in this call.
    const size_t found = files.size();
    ListStagedFiles(stagedDirectory, wxString(), fileSpec, recursive, entries, files);
    return files.size() > found;
}

void CollectRestoreFiles(const VssFileSpec& descriptor, const VssWriterInfo& installed,
                         const wxString& stagingDirectory, StagedEntries entries, RestoreFileList& files)
{
    // Staged files are looked up under the alternate location if there is one, but targets are
    // built from the path. With path "C:\App" and alternate location "D:\Snap", the staged
    // "D\Snap\a.db" goes to "C:\App\a.db".
    const wxString location = ExpandForUser(descriptor.alternateLocation.empty() ? descriptor.path
                                                                                 : descriptor.alternateLocation);
    const wxString path = ExpandForUser(descriptor.path);
    std::vector<wxString> staged;
    wxString stagedDirectory;
    if (!FindStagedFiles(location, descriptor.fileSpec, descriptor.recursive, stagingDirectory, entries, staged,
                         stagedDirectory))
        return;
    const VssFileSpec* mapping = nullptr;
    // The first mapping for the same folder wins. It adds an alternate target and leaves the
    // normal target as it is.
    for (const VssFileSpec& candidate : installed.alternateMappings) {
        if (SamePath(ExpandForUser(candidate.path), path)) {
            mapping = &candidate;
            break;
        }
    }
    for (const wxString& relative : staged) {
        RestoreFileTriple triple{JoinPath(stagedDirectory, relative), FullPath(JoinPath(path, relative)),
                                 wxString()};
        if (mapping)
            triple.alternateTarget = FullPath(JoinPath(ExpandForUser(mapping->alternateLocation), relative));
        files.push_back(triple);
    }
}

bool CollectComponentRestoreFiles(RestoreFileList& files, VssComponentInfo& component, const VssWriterInfo& installed,
                                  const wxString& stagingDirectory, StagedEntries entries)
{
    files.clear();
    for (const std::vector<VssFileSpec>* specs : {&component.files, &component.databaseFiles,
                                                  &component.databaseLogFiles})
        for (const VssFileSpec& descriptor : *specs)
            CollectRestoreFiles(descriptor, installed, stagingDirectory, entries, files);
    const VssComponentInfo* declared = FindInstalledComponent(installed, component);
    for (const RestoreFileTriple& triple : files) {
        // A component the installed writer lacks fails at its first target; with nothing staged
        // the loop does not run, and the result is true with an empty list.
        if (!declared || !IsDeclaredTarget(triple.target, *declared)) {
            LogError("Restore target %s is not a file of writer %s, component '%s'; component not restored",
                     triple.target, installed.writerName, component.componentName);
            component.restoreFlags |= kRestoreFlagUnfitFiles;
            files.clear();
            return false;
        }
    }
    return true;
}
