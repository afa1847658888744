/*
 * Answers which components nest by logical path, which of them can be added on their own because
 * of that, and whether a writer is used at all.
 */
#include "vss/session/vss_writer_info.h"

bool IsSubComponent(size_t parent, size_t child, const std::vector<VssComponentInfo>& components)
{
    wxString above = components[parent].logicalPath;
    const wxString& below = components[child].logicalPath;
    if (above.length() >= below.length())
        return false;
    // The backslash keeps the match to whole path parts: DB is above DB\Logs but not above
    // DBX\Logs.
    if (!above.empty() && !above.EndsWith(wxS("\\")))
        above += wxS("\\");
    return below.Left(above.length()).IsSameAs(above, false);
}

bool VssWriterInfo::IsAddable(size_t component) const
{
    if (components[component].selectable)
        return true;
    for (size_t other = 0; other < components.size(); ++other)
        if (other != component && components[other].selectable && IsSubComponent(other, component, components))
            return false;
    return true;
}

bool VssWriterInfo::IsUsed() const
{
    for (const VssComponentInfo& component : components)
        if (component.chosen || component.failed)
            return true;
    return false;
}
