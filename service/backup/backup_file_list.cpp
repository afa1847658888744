#include "service/backup/backup_file_list.h"

#include "runtime/settings/option_keys.h"
#include "runtime/system/device_path.h"
#include "runtime/text/name_key.h"
#include "runtime/threads/stop_utils.h"
#include "stores/changes/changes_db.h"
#include "stores/config/configuration_store.h"
#include "stores/config/stat_machine.h"
#include "stores/scan/scan_cache.h"
#include "vss/session/component_files.h"

#include <algorithm>

namespace {

// A code point's place in UTF-16 order: characters beyond U+FFFF (written
// with surrogates D800 to DFFF) sort between U+D7FF and U+E000.
std::uint32_t Utf16Rank(wxUniChar::value_type c)
{
    return c >= 0xE000 && c <= 0xFFFF ? c + 0x110000 : c;
}

// The changed files up to the cut-off as local paths, filtered as the
// scan cache filters its contents.
wxArrayString LoadChangedPaths(ChangesDb& changes, std::int64_t cutOff, StatMachine& attributes, bool dropStreams,
                               const std::vector<const BackupSet*>& exclusionSets)
{
    wxArrayString paths;
    for (const ChangedFile& changed : changes.GetChangedFiles(cutOff)) {
        const wxString path = DevicePathToLocalPath({changed.device, changed.filename});
        if (path.empty() || (dropStreams && IsStreamPath(path)) || IsIncludedByAny(exclusionSets, path, attributes))
            continue;
        paths.Add(path);
    }
    return paths;
}

} // namespace

bool Utf16Order::operator()(const wxString& left, const wxString& right) const
{
    const size_t length = std::min(left.length(), right.length());
    for (size_t i = 0; i < length; ++i) {
        const wxUniChar::value_type a = left[i].GetValue();
        const wxUniChar::value_type b = right[i].GetValue();
        if (a != b)
            return Utf16Rank(a) < Utf16Rank(b);
    }
    return left.length() < right.length();
}

bool KeyUtf16Order::operator()(const std::string_view* left, const std::string_view* right) const
{
    // Keys order as code points, byte by byte; UTF-16 differs only where a
    // character of U+E000 to U+FFFF (lead byte EE or EF) meets one beyond
    // U+FFFF (lead F0 and above), rare enough to compare the names then.
    const auto [a, b] = std::mismatch(left->begin(), left->end(), right->begin(), right->end());
    if (a == left->end() || b == right->end())
        return left->size() < right->size();
    const auto leadA = static_cast<unsigned char>(*a);
    const auto leadB = static_cast<unsigned char>(*b);
    const bool crossing = (leadA >= 0xEE && leadA <= 0xEF && leadB >= 0xF0) ||
                          (leadB >= 0xEE && leadB <= 0xEF && leadA >= 0xF0);
    if (crossing)
        return Utf16Order()(NameOfKey(*left), NameOfKey(*right));
    return leadA < leadB;
}

void BuildBackupFileList(ConfigurationStore& configuration, ScanCache& scanCache, ChangesDb& changes,
                         std::int64_t runStart, NameKeySet& files, FileToSetsMap& map)
{
    const std::vector<BackupSet>& sets = configuration.GetSets().sets;
    std::vector<const BackupSet*> exclusionSets;
    for (const BackupSet& set : sets) {
        if (set.selected && set.excluded)
            exclusionSets.push_back(&set);
    }
    const bool dropStreams = !GetBackupAdss();
    ConcreteStatMachine attributes;

    // Matched as they are read: a list of every path would hold each once more.
    scanCache.LoadSetContents(
        [&](const wxString& path) {
            MatchFileToSets(sets, path, attributes, files, map);
            return !IsStopRequested();
        },
        attributes, dropStreams, &exclusionSets);
    if (IsStopRequested())
        return;

    const wxArrayString changed = LoadChangedPaths(changes, runStart, attributes, dropStreams, exclusionSets);
    MatchFilesToSets(sets, changed, attributes, files, map);
    SelectPathsInTree(changed, configuration.GetFilesystem(), files);
    if (IsStopRequested())
        return;

    // Selected as they are read: a list of every path would weigh several
    // times the file set.
    const PathSelectionTree& selection = configuration.GetFilesystem();
    scanCache.LoadFsContents([&](const wxString& path) { return SelectPathInTree(path, selection, files); },
                             attributes, dropStreams, &exclusionSets);
    if (IsStopRequested())
        return;

    for (const wxString& excluded : configuration.GetSets().exclusions)
        files.erase(excluded);
}

void MatchFileToSets(const std::vector<BackupSet>& sets, const wxString& path, StatMachine& attributes,
                     NameKeySet& files, FileToSetsMap& map)
{
    const std::string_view* entry = nullptr;
    for (size_t index = 0; index < sets.size(); ++index) {
        const BackupSet& set = sets[index];
        if (!set.selected || set.excluded || !set.IncludesFile(path, attributes))
            continue;
        if (!entry) {
            files.insert(path);
            entry = &*files.find(path);
        }
        map.Add(*entry, static_cast<std::uint16_t>(index));
    }
}

void MatchFilesToSets(const std::vector<BackupSet>& sets, const wxArrayString& paths, StatMachine& attributes,
                      NameKeySet& files, FileToSetsMap& map)
{
    for (const wxString& path : paths) {
        MatchFileToSets(sets, path, attributes, files, map);
        if (IsStopRequested())
            return;
    }
}

void AddVssComponentFiles(const VssComponentFileMap& componentFiles, NameKeySet& files, FileToSetsMap& map,
                          SnapshotPathMap& snapshotPaths)
{
    for (const auto& [set, list] : componentFiles) {
        for (const VssComponentFile& file : list) {
            const wxString live = GetLivePath(file);
            files.insert(live);
            map.Add(*files.find(live), static_cast<std::uint16_t>(set));
            snapshotPaths[live] = JoinPath(file.snapshotDirectory, file.fileName);
        }
    }
}
