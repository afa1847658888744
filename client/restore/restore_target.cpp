#include "client/restore/restore_target.h"

#include "platform/drives/drive_map.h"
#include "platform/files/files.h"
#include "stores/selection/path_selection_tree.h"

#include <wx/wxcrt.h>

namespace {

bool Exists(const wxString& path)
{
    return GetFileAttributesW(path.wc_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDriveName(const wxString& component)
{
    return component.length() == 2 && component[1] == L':' && wxIsalpha(component[0]);
}

// A path relative to the target folder that stays below it: no root, no
// drive anywhere, no empty, "." or ".." component, split as the drive map splits
// (at "/" too). A ":" later in a name is the alternate data stream of a
// file and stays.
bool StaysBelow(const wxString& relative)
{
    if (relative.empty())
        return false;
    size_t start = 0;
    while (start <= relative.length()) {
        size_t end = start;
        while (end < relative.length() && !IsPathSeparator(relative[end]))
            ++end;
        const wxString component = relative.substr(start, end - start);
        if (component.empty() || component == wxS(".") || component == wxS("..") || IsDriveName(component))
            return false;
        start = end + 1;
    }
    return true;
}

// The first candidate base + head + " (n)" + tail that does not exist.
RestoreTargetResult ChooseNumberedTarget(const wxString& base, const wxString& relative, wxString& target)
{
    wxString head;
    wxString tail;
    const size_t separator = relative.find(L'\\');
    if (separator != wxString::npos) {
        // A folder tree: the first folder gets the number.
        head = relative.substr(0, separator);
        tail = relative.substr(separator);
    } else {
        // A single name: the number goes before its extension.
        const size_t dot = relative.rfind(L'.');
        if (dot != wxString::npos)
            head = relative.substr(0, dot);
        tail = wxS(".") + (dot == wxString::npos ? relative : relative.substr(dot + 1));
    }
    for (int number = 1; number <= kMaxNumberedTarget; ++number) {
        const wxString candidate = base + head + wxString::Format(wxS(" (%d)"), number) + tail;
        if (!Exists(candidate)) {
            target = candidate;
            return RestoreTargetResult::Chosen;
        }
    }
    return RestoreTargetResult::NoFreeNumber;
}

// The target of manifestPath, not yet checked as a path of its own.
RestoreTargetResult ChooseTarget(const wxString& manifestPath, const wxString& sourcePrefix,
                                 const wxString& targetFolder, bool overwrite, wxString& target)
{
    // One file to a file of the user's choice (which may have another name).
    if (!sourcePrefix.empty() && !sourcePrefix.EndsWith(wxS("\\"))) {
        const size_t nameStart = targetFolder.find_last_of(wxS('\\'));
        if (manifestPath.CmpNoCase(sourcePrefix) != 0 || nameStart == wxString::npos ||
            nameStart + 1 == targetFolder.length())
            return RestoreTargetResult::UnsafeName;
        target = targetFolder;
        return overwrite || !Exists(target) ? RestoreTargetResult::Chosen
                                            : ChooseNumberedTarget(targetFolder.substr(0, nameStart + 1),
                                                                   targetFolder.substr(nameStart + 1), target);
    }
    if (!sourcePrefix.empty()) {
        if (manifestPath.length() < sourcePrefix.length() ||
            manifestPath.substr(0, sourcePrefix.length()).CmpNoCase(sourcePrefix) != 0)
            return RestoreTargetResult::UnsafeName;
        const wxString relative = manifestPath.substr(sourcePrefix.length());
        if (!StaysBelow(relative))
            return RestoreTargetResult::UnsafeName;
        if (!targetFolder.empty()) {
            target = targetFolder + relative;
            return overwrite || !Exists(target) ? RestoreTargetResult::Chosen
                                                : ChooseNumberedTarget(targetFolder, relative, target);
        }
        target = manifestPath;
        return overwrite || !Exists(target) ? RestoreTargetResult::Chosen
                                            : ChooseNumberedTarget(sourcePrefix, relative, target);
    }
    if (!targetFolder.empty()) {
        // The whole path below the folder, its drive colon dropped (C:\a
        // lands in C\a) and a share's leading backslashes too.
        wxString relative = manifestPath;
        relative.Replace(wxS(":"), wxString(), false);
        while (relative.StartsWith(wxS("\\")))
            relative.erase(0, 1);
        if (!StaysBelow(relative))
            return RestoreTargetResult::UnsafeName;
        target = targetFolder + relative;
        return RestoreTargetResult::Chosen;
    }
    // Back in place: the path below its root must not climb out of it.
    const size_t rootEnd = FindRootSeparator(manifestPath);
    if (rootEnd == wxString::npos || !StaysBelow(manifestPath.substr(rootEnd + 1)))
        return RestoreTargetResult::UnsafeName;
    target = manifestPath;
    return RestoreTargetResult::Chosen;
}

} // namespace

RestoreTargetResult ChooseRestoreTarget(const wxString& manifestPath, const wxString& sourcePrefix,
                                        const wxString& targetFolder, bool overwrite, wxString& target)
{
    const RestoreTargetResult result = ChooseTarget(manifestPath, sourcePrefix, targetFolder, overwrite, target);
    // The service writes only what the drive map translates with every
    // component kept; a name it would refuse is not asked for.
    if (result == RestoreTargetResult::Chosen && !KeepsEveryComponent(target.ToStdWstring()))
        return RestoreTargetResult::UnsafeName;
    return result;
}
