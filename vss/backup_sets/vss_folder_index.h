// Shadow-copy items of backup sets: folder entries "VSS\<writer id>\<component>"
// (the writer class id as 36-character GUID text, then a component name or
// "*" for every addable component of the writer) that name writers and
// components instead of folders. The configuration store keeps them in
// each set's vssItems tree.
//
// Thread-safety: pure functions over their arguments.
#pragma once

#include "vss/session/vss_writer_info.h"

#include <wx/string.h>

#include <map>
#include <optional>
#include <vector>

class ConfigurationStore;
struct BackupSet;

// Entry text to the index of its set in the configuration's set list; the
// first set that names an entry keeps it.
using VssFolderIndex = std::map<wxString, size_t>;

// The entry text "VSS\<writer id>\<component>" of the writer's component
// (or "*").
wxString VssFolderEntryKey(const VssWriterInfo& writer, const wxString& componentName);

// The entry naming the component in a set or map keyed by entry text:
// "VSS\<writer>\<component>", else "VSS\<writer>\*"; end() when neither.
template <typename Entries>
typename Entries::const_iterator FindVssFolderEntry(const Entries& entries, const VssWriterInfo& writer,
                                                    const wxString& componentName)
{
    const auto found = entries.find(VssFolderEntryKey(writer, componentName));
    return found != entries.end() ? found : entries.find(VssFolderEntryKey(writer, wxS("*")));
}

// True for text of the form "VSS\????????-????-????-????-????????????\?*".
bool IsVssFolderEntry(const wxString& path);
// The set's entries of that form, in tree order.
std::vector<wxString> GetVssFolderEntries(const BackupSet& set);

void BuildVssFolderIndex(ConfigurationStore& configuration, VssFolderIndex& index);
// The set naming "VSS\<writer>\<component>", else "VSS\<writer>\*".
std::optional<size_t> FindVssFolderSet(const VssWriterInfo& writer, const wxString& componentName,
                                       const VssFolderIndex& index);

// Writer id text (lower case, no braces) to the component names wanted of
// it, an empty list meaning the whole writer: from the selected sets, or
// with allSets from every set. A "*" entry empties the writer's list.
std::map<wxString, std::vector<wxString>> GetSelectedVssComponents(ConfigurationStore& configuration, bool allSets);
