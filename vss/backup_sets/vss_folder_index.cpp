/*
 * Builds, recognises and takes apart the "VSS\" entries that stand among a set's items.
 * BuildVssFolderIndex maps each entry to the position of its set, which FindVssFolderSet then uses
 * to find the owner of a component, while GetSelectedVssComponents groups the same entries by
 * writer. All of them rely on the fixed offsets below.
 */
#include "vss/backup_sets/vss_folder_index.h"

#include "runtime/text/guid_text.h"
#include "stores/config/configuration_store.h"

namespace {

constexpr size_t kGuidStart = 4;    // after "VSS\"
constexpr size_t kGuidLength = 36;
// 4 + 36 + 1 = 41; the backslash before the component is at 40.
constexpr size_t kComponentStart = kGuidStart + kGuidLength + 1;

} // namespace

// Map lookups compare the text exactly, so an entry is found only if it was written with the id in
// FormatGuid's form.
wxString VssFolderEntryKey(const VssWriterInfo& writer, const wxString& componentName)
{
    return wxS("VSS\\") + FormatGuid(writer.writerClassId, false) + wxS("\\") + componentName;
}

bool IsVssFolderEntry(const wxString& path)
{
    // The length is tested first: more than 41 characters guarantees a component of at least one
    // character and makes every index read below valid.
    if (path.length() <= kComponentStart || !path.StartsWith(wxS("VSS\\")) || path[kComponentStart - 1] != wxS('\\'))
        return false;
    for (size_t dash : {8, 13, 18, 23})
        if (path[kGuidStart + dash] != wxS('-'))
            return false;
    return true;
}

std::vector<wxString> GetVssFolderEntries(const BackupSet& set)
{
    std::vector<wxString> entries;
    for (const PathEntry& entry : set.vssItems.GetEntries(nullptr, PathEntriesMode::Leaves))
        if (IsVssFolderEntry(entry.path))
            entries.push_back(entry.path);
    return entries;
}

// Adds to the index without clearing it. Since emplace keeps an existing key, walking the sets in
// order lets the first one win. The positions hold only while the set list is unchanged.
void BuildVssFolderIndex(ConfigurationStore& configuration, VssFolderIndex& index)
{
    const std::vector<BackupSet>& sets = configuration.GetSets().sets;
    for (size_t setIndex = 0; setIndex < sets.size(); ++setIndex)
        for (const wxString& entry : GetVssFolderEntries(sets[setIndex]))
            index.emplace(entry, setIndex);
}

std::optional<size_t> FindVssFolderSet(const VssWriterInfo& writer, const wxString& componentName,
                                       const VssFolderIndex& index)
{
    const auto found = FindVssFolderEntry(index, writer, componentName);
    if (found == index.end())
        return std::nullopt;
    return found->second;
}

std::map<wxString, std::vector<wxString>> GetSelectedVssComponents(ConfigurationStore& configuration, bool allSets)
{
    std::map<wxString, std::vector<wxString>> components;
    for (const BackupSet& set : configuration.GetSets().sets) {
        if (!allSets && !set.selected)
            continue;
        for (const wxString& entry : GetVssFolderEntries(set)) {
            const wxString writer = entry.Mid(kGuidStart, kGuidLength);
            const wxString component = entry.Mid(kComponentStart);
            // A writer's first entry creates its key even for "*", because a missing key means
            // that nothing is wanted of the writer, while an empty list means all of it.
            const auto found = components.find(writer);
            if (found == components.end())
                components[writer] = component == wxS("*") ? std::vector<wxString>() : std::vector<wxString>{component};
            else if (component == wxS("*"))
                found->second.clear();
            else
                found->second.push_back(component);
        }
    }
    return components;
}
