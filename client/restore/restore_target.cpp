#include "client/restore/restore_target.h"

#include "platform/files/files.h"
#include "stores/selection/path_selection_tree.h"

#include <wx/tokenzr.h>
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
// drive, no empty, "." or ".." component. A ":" later in a name is the
// alternate data stream of a file and stays.
bool StaysBelow(const wxString& relative)
{
    if (relative.empty())
        return false;
    wxStringTokenizer components(relative, wxS("\\"), wxTOKEN_RET_EMPTY_ALL);
    bool first = true;
    while (components.HasMoreTokens()) {
        const wxString component = components.GetNextToken();
        if (component.empty() || component == wxS(".") || component == wxS("..") ||
            (first && IsDriveName(component)))
            return false;
        first = false;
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

} // namespace

RestoreTargetResult ChooseRestoreTarget(const wxString& manifestPath, const wxString& sourcePrefix,
                                        const wxString& targetFolder, bool overwrite, wxString& target)
{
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
