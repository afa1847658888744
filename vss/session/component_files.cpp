/*
 * Provides the path operations of a shadow-copy session and the walk that lists files inside a
 * snapshot. EnumerateSnapshotFiles carries three parallel directories: the writer's own text,
 * which the excludes are compared with, the live one, and the one in the snapshot, which is
 * searched. It extends all three by the same name at each level and asks MatchesExcludeSpec about
 * folders as well as files. JoinPath does the joining throughout, so callers need not care about
 * backslashes at the seam.
 */
#include "vss/session/component_files.h"

#include "platform/files/files.h"
#include "platform/volumes/volumes.h"
#include "runtime/paths/user_environment.h"

namespace {

wxString WithoutTrailingBackslash(const wxString& path)
{
    return path.EndsWith(wxS("\\")) ? path.Left(path.length() - 1) : path;
}

} // namespace

// Joins with one backslash: "C:\Data" and "\Logs" give "C:\Data\Logs". An empty directory gets no
// backslash, so the result is then the relative path without its leading one.
wxString JoinPath(const wxString& directory, const wxString& relative)
{
    wxString joined = directory;
    if (!joined.empty() && !joined.EndsWith(wxS("\\")))
        joined += wxS("\\");
    return joined + (relative.StartsWith(wxS("\\")) ? relative.Mid(1) : relative);
}

wxString GetLivePath(const VssComponentFile& file)
{
    return JoinPath(file.liveDirectory, file.fileName);
}

wxString ExpandForUser(const wxString& text)
{
    wxString expanded = text;
    ExpandUserEnvironment(expanded, wxString());
    return expanded;
}

// The Windows call expects the mount point to end with a backslash, as in "C:\".
wxString GetVolumeGuidName(const wxString& mountPoint)
{
    wchar_t name[MAX_PATH];
    return GetVolumeNameForVolumeMountPointW(mountPoint.wc_str(), name, MAX_PATH) ? wxString(name) : wxString();
}

wxString ResolveCasedPath(const wxString& root, const wxString& relative)
{
    wxString accumulated;
    size_t start = 0;
    // The bound is inclusive so that an empty last part is still visited. For "\windows\system32"
    // the first part is empty and adds just the backslash, then "windows" is looked up and added
    // as the file system spells it, then "system32".
    while (start <= relative.length()) {
        size_t end = relative.find(wxS('\\'), start);
        if (end == wxString::npos)
            end = relative.length();
        const wxString part = relative.Mid(start, end - start);
        if (!part.empty()) {
            WIN32_FIND_DATAW found;
            const HANDLE search = FindFirstFileW(JoinPath(root + accumulated, part).wc_str(), &found);
            // The unfound part and all after it are appended as given, so a path that does not
            // exist yet still comes back whole.
            if (search == INVALID_HANDLE_VALUE)
                return root + accumulated + relative.Mid(start);
            FindClose(search);
            accumulated += found.cFileName;
        }
        if (end < relative.length())
            accumulated += wxS("\\");
        start = end + 1;
    }
    return root + accumulated;
}

bool MatchesExcludeSpec(const wxString& directory, const wxString& name, const std::vector<VssFileSpec>& excludes)
{
    const wxString folder = WithoutTrailingBackslash(directory);
    for (const VssFileSpec& exclude : excludes) {
        const wxString excluded = WithoutTrailingBackslash(exclude.path);
        bool inFolder = false;
        // The character after the shared prefix must be a backslash: an exclude of "C:\Data"
        // covers "C:\Data\Logs" but not "C:\Database". It is read only when the folder is longer
        // than the exclude.
        if (exclude.recursive)
            inFolder = folder.Left(excluded.length()).IsSameAs(excluded, false) &&
                       (folder.length() == excluded.length() || folder[excluded.length()] == wxS('\\'));
        else
            inFolder = folder.IsSameAs(excluded, false);
        if (inFolder && MatchesWildcard(name.ToStdWstring(), exclude.fileSpec.ToStdWstring()))
            return true;
    }
    return false;
}

void EnumerateSnapshotFiles(const wxString& writerDirectory, const wxString& liveDirectory,
                            const wxString& snapshotDirectory, const VssFileSpec& fileSpec, bool recursive,
                            const std::vector<VssFileSpec>& excludes, VssComponentFileList* files,
                            std::int64_t* size)
{
    // A spec such as "*.log" would also hide the subfolders from the search, so a recursive walk
    // asks for everything and applies the spec to files further down.
    const wxString pattern = recursive ? wxString(wxS("*")) : fileSpec.fileSpec;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(JoinPath(snapshotDirectory, pattern).wc_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const wxString name = entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Following "." or ".." would recurse without end. A folder whose name matches an
            // exclude is skipped with its whole subtree.
            if (recursive && name != wxS(".") && name != wxS("..") &&
                !MatchesExcludeSpec(writerDirectory, name, excludes))
                EnumerateSnapshotFiles(JoinPath(writerDirectory, name), JoinPath(liveDirectory, name),
                                       JoinPath(snapshotDirectory, name), fileSpec, true, excludes, files, size);
            continue;
        }
        if (recursive && !MatchesWildcard(name.ToStdWstring(), fileSpec.fileSpec.ToStdWstring()))
            continue;
        if (MatchesExcludeSpec(writerDirectory, name, excludes))
            continue;
        // Widened before the shift, since the high half is a 32-bit value. A high half of 1 and a
        // low half of 0 give 4294967296 bytes.
        const std::int64_t fileSize = (std::int64_t(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        if (files)
            files->push_back(VssComponentFile{writerDirectory, liveDirectory, snapshotDirectory, name, fileSize});
        if (size)
            *size += fileSize;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}
