#include "service/backup/file_state_reconciliation.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/system/device_path.h"
#include "runtime/system/volume_paths.h"
#include "runtime/text/name_key.h"
#include "runtime/threads/batches_ahead.h"
#include "runtime/threads/stop_utils.h"
#include "runtime/threads/work_crew.h"
#include "service/filter/file_state_recovery.h"
#include "service/prepare/encoded_version.h"
#include "service/sending/metadata_files.h"
#include "stores/changes/changes_db.h"
#include "stores/changes/filter_log_updater.h"
#include "stores/config/config_db.h"
#include "stores/selection/always_excluded.h"
#include "stores/state/history_entry.h"

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kDirectoryOrReparsePoint = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

std::int64_t FileSize(const WIN32_FILE_ATTRIBUTE_DATA& data)
{
    return std::int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Files decided between two stores of their states: one transaction per
// batch, and the preparation's first files after a few milliseconds.
constexpr std::size_t kFilesPerBatch = 256;

// The helpers of the thread that reads a batch's attributes ahead of its
// decisions: read one by one, they took half of the reconciliation of a
// run with nothing changed.
constexpr std::size_t kInspectHelpers = 3;

// The paths in the run's order, in which preparation reads them: keys sort
// as their names do. A folder's files stay together but for its
// subfolders' runs, so that a file's stat mostly finds its folder open and
// its neighbours' records in the caches.
std::vector<const std::string_view*> InRunOrder(const NameKeySet& files)
{
    std::vector<const std::string_view*> ordered;
    ordered.reserve(files.size());
    for (const std::string_view& key : files)
        ordered.push_back(&key);
    std::sort(ordered.begin(), ordered.end(),
              [](const std::string_view* left, const std::string_view* right) { return *left < *right; });
    return ordered;
}

// One call's work: the inputs, what the journal holds, and the decisions
// gathered until they are stored at the end.
class Reconciliation {
public:
    Reconciliation(const ReconciliationInput& input, SqliteManifest& manifest, FileStateDb& fileStates,
                   HistoryEntry& history, ReconciliationOutput& output)
        : input(input), manifest(manifest), fileStates(fileStates), history(history), output(output)
    {
    }

    bool Run()
    {
        const FileStateMap states = fileStates.GetFilesToSendOrBackedUp(input.files);
        ReadJournal();
        {
            // The batches' writes go to other files than the manifest's.
            ManifestReads reads(manifest);
            if (!ReadNewestVersions())
                return false;
            const std::vector<const std::string_view*> ordered = InRunOrder(input.files);
            const auto batchAt = [&ordered](std::size_t number) {
                const std::size_t start = number * kFilesPerBatch;
                return std::span<const std::string_view* const>(ordered.data() + start,
                                                                std::min(kFilesPerBatch, ordered.size() - start));
            };
            const std::size_t batches = (ordered.size() + kFilesPerBatch - 1) / kFilesPerBatch;
            // A batch's attributes are read while the one before it is decided.
            BatchesAhead<std::vector<Inspection>> ahead(
                batches, [&](std::size_t number, std::vector<Inspection>& inspections) {
                    Inspect(batchAt(number), inspections);
                });
            for (std::size_t number = 0; number < batches; ++number) {
                const std::span<const std::string_view* const> batch = batchAt(number);
                const std::vector<Inspection>& inspections = ahead.Take(number);
                for (std::size_t index = 0; index < batch.size(); ++index) {
                    if (IsStopRequested())
                        return false;
                    reads.Next();
                    Decide(batch[index], inspections[index], states);
                }
                if (!StoreBatch())
                    return false;
            }
        }
        Store();
        return true;
    }

private:
    // What is read of a file before its decision.
    struct Inspection {
        wxString path;
        // On a share that failed to connect: not looked at.
        bool onFailedShare = false;
        // Read where it lies, not at a snapshot path.
        bool inPlace = true;
        bool found = false;
        WIN32_FILE_ATTRIBUTE_DATA data{};
    };

    // The batch's files read side by side, each worker taking a run of
    // them, so that its reader keeps their folder open from one to the next.
    void Inspect(std::span<const std::string_view* const> batch, std::vector<Inspection>& inspections)
    {
        inspections.resize(batch.size());
        const std::size_t runs = std::min(crew.WorkerCount(), batch.size());
        crew.Run(runs, [&](std::size_t run, std::size_t worker) {
            const std::size_t end = batch.size() * (run + 1) / runs;
            for (std::size_t index = batch.size() * run / runs; index < end; ++index)
                Inspect(*batch[index], readers[worker], inspections[index]);
        });
    }

    // Reads only the input, so that the workers may run it side by side.
    void Inspect(std::string_view key, FolderAttributeReader& reader, Inspection& inspection) const
    {
        inspection.path = NameOfKey(key);
        inspection.onFailedShare =
            !input.failedShares.empty() && IsOnNetworkShare(input.failedShares, inspection.path);
        if (inspection.onFailedShare) {
            inspection.found = false;
            return;
        }
        const wxString& inspected = InspectedPath(inspection.path);
        inspection.inPlace = &inspected == &inspection.path;
        inspection.found = reader.Read(inspected.ToStdWstring(), inspection.data);
    }

    // One file of the set: the decision its attributes and state call for.
    void Decide(const std::string_view* key, const Inspection& inspection, const FileStateMap& states)
    {
        const wxString& path = inspection.path;
        if (inspection.onFailedShare) {
            if (IsAlwaysExcludedPath(path)) {
                toDelete.push_back(key);
            } else {
                history.GetFileDetails()[path].flags = kDetailShareFailed;
            }
            return;
        }
        // The attributes serve the exclusion check as well when the file
        // is inspected where it lies.
        const WIN32_FILE_ATTRIBUTE_DATA* data = inspection.found ? &inspection.data : nullptr;
        const bool excluded =
            inspection.inPlace ? IsAlwaysExcludedPath(path, data ? data->dwFileAttributes : INVALID_FILE_ATTRIBUTES)
                               : IsAlwaysExcludedPath(path);
        if (excluded) {
            toDelete.push_back(key);
            return;
        }
        const auto state = states.find(key);
        if (state != states.end() && state->second == kFileStateBackedUp)
            DecideBackedUpFile(key, path, data);
        else
            DecideOtherFile(key, path, data, state != states.end());
    }

    // The newest version of each of the run's files the manifest holds,
    // read at once: a query per file took a fifth of a run that finds
    // nothing changed. False when a stop request interrupts the read.
    bool ReadNewestVersions()
    {
        return manifest.ReadNewestVersions([this](std::string_view key, const NewestVersion& version) {
            const auto file = input.files.findKey(key);
            if (file == input.files.end())
                return;
            // A first backup's manifest holds none of them.
            if (newest.empty()) {
                newest.resize(input.files.NumberCount());
                held.resize(input.files.NumberCount());
            }
            newest[file.Number()] = version;
            held[file.Number()] = true;
        });
    }

    // Null when the manifest holds no version of the file.
    const NewestVersion* NewestVersionOf(const std::string_view* key) const
    {
        if (newest.empty())
            return nullptr;
        const std::uint32_t number = input.files.findKey(*key).Number();
        return held[number] ? &newest[number] : nullptr;
    }

    // The journal's files up to the backup time: those outside the run
    // are cleared; the others tell which files need a replay, since a file
    // without journal records has nothing to replay. The device paths,
    // which the journal matches exactly, decide.
    void ReadJournal()
    {
        changedFiles = journal.GetChangedFiles(input.backupTime);
        for (const ChangedFile& changed : changedFiles) {
            if (!input.files.count(DevicePathToLocalPath({changed.device, changed.filename})))
                toClear.push_back(changed);
            changedPaths[changed.device].insert(changed.filename);
            const std::wstring_view tail(changed.filename.ToStdWstring());
            if (tail.empty() || tail[0] != L'\\')
                tailsUnusual = true;
            changedTails.insert(tail);
            changedNames.insert(LastComponent(tail));
        }
    }

    // The text from the last backslash on.
    static std::wstring_view LastComponent(std::wstring_view path)
    {
        const size_t at = path.rfind(L'\\');
        return at == std::wstring_view::npos ? path : path.substr(at);
    }

    // Whether the journal may hold the file: the path below a volume's
    // root, as MakeDevicePath cuts it, is the path's tail from one of its
    // backslashes. Matching the tails saves looking up the volume of
    // nearly every file, and matching the last component first saves
    // hashing the longer tails of most.
    bool MayHaveJournalRecords(const wxString& path) const
    {
        if (changedTails.empty())
            return false;
        if (tailsUnusual)
            return true;
        const std::wstring_view text(path.ToStdWstring());
        if (!changedNames.count(LastComponent(text)))
            return false;
        for (size_t at = text.find(L'\\'); at != std::wstring_view::npos; at = text.find(L'\\', at + 1)) {
            if (changedTails.count(text.substr(at)))
                return true;
        }
        return false;
    }

    FileChanges ReplayJournal(const wxString& path)
    {
        if (!MayHaveJournalRecords(path))
            return {};
        const DevicePath devicePath = MakeDevicePath(path);
        const auto device = changedPaths.find(devicePath.device);
        if (device == changedPaths.end() || !device->second.count(devicePath.path))
            return {};
        return journal.GetFileChanges(devicePath.device, devicePath.path, input.backupTime);
    }

    const wxString& InspectedPath(const wxString& path) const
    {
        if (input.snapshotPaths.empty())
            return path;
        const auto found = input.snapshotPaths.find(path);
        return found == input.snapshotPaths.end() ? path : found->second;
    }

    void CountFile(const WIN32_FILE_ATTRIBUTE_DATA& data)
    {
        history.SetFiles(history.GetFiles() + 1);
        history.SetSize(history.GetSize() + FileSize(data));
    }

    static HistoryFileDetail MakeDetail(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& data)
    {
        HistoryFileDetail detail;
        detail.fileSize = FileSize(data);
        detail.mtime = UnixSeconds(data.ftLastWriteTime);
        return detail;
    }

    // bytes: what is read, the patch size of a patch, else the file size.
    void Prepare(const std::string_view* key, const HistoryFileDetail& detail, std::int64_t bytes)
    {
        chosen.push_back(&history.GetFileDetails().SetByKey(*key, detail));
        output.prepareTotal += bytes;
        output.sendTotal += EstimateSendSize(bytes);
    }

    // State 1: the servers hold the base; the journal tells what changed.
    // data: the attributes of the file to inspect, null when unreadable.
    void DecideBackedUpFile(const std::string_view* key, const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA* data)
    {
        if (IsMetadataFile(path))
            return;
        if (!data || (data->dwFileAttributes & kDirectoryOrReparsePoint)) {
            toDelete.push_back(key);
            return;
        }
        CountFile(*data);
        const FileChanges changes = ReplayJournal(path);
        switch (changes.kind) {
        case Removed: {
            std::vector<wxString> found;
            manifest.FindFile(path, found);
            if (!found.empty())
                toDelete.push_back(key);
            return;
        }
        case BlockChanges: {
            // Most files are unchanged: their detail is never made.
            if (changes.blocks.empty() && changes.size == -1) {
                if (!IsNewerThanItsVersion(key, *data))
                    return;
                // The journal holds a change under the one name its event
                // carried: a hard link's other names changed unseen.
                LogMessage("File %s changed without a journal record; sending it in full.", path);
                HistoryFileDetail detail = MakeDetail(path, *data);
                detail.flags = kDetailFullCopy;
                Prepare(key, detail, detail.fileSize);
                return;
            }
            HistoryFileDetail detail = MakeDetail(path, *data);
            detail.flags = kDetailPatch;
            detail.patchSize = std::int64_t(changes.blocks.size()) * kChangeBlockSize;
            Prepare(key, detail, detail.patchSize);
            return;
        }
        case ChangeUnknown:
        case Recreated: {
            HistoryFileDetail detail = MakeDetail(path, *data);
            detail.flags = kDetailFullCopy;
            Prepare(key, detail, detail.fileSize);
            return;
        }
        }
    }

    // Any other state: sent in full unless the manifest holds this version.
    void DecideOtherFile(const std::string_view* key, const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA* data,
                         bool hasStateZero)
    {
        if (!data) {
            if (!IsMetadataFile(path))
                toDelete.push_back(key);
            return;
        }
        if (data->dwFileAttributes & kDirectoryOrReparsePoint) {
            const DevicePath devicePath = MakeDevicePath(path);
            toClear.push_back({devicePath.device, devicePath.path});
            return;
        }
        CountFile(*data);
        HistoryFileDetail detail = MakeDetail(path, *data);
        detail.flags = kDetailFullCopy;
        detail.patchSize = detail.fileSize;
        if (IsOnServers(key, path, detail)) {
            if (IsLocalPath(path))
                toBackedUp.push_back(key);
            // A file that turns out backed up is not first made state 0:
            // the states are stored 2, 1, 0, and the last would win.
            return;
        }
        if (!hasStateZero)
            toSend.push_back(key);
        Prepare(key, detail, detail.fileSize);
    }

    // A newer modification time or another size than the newest version
    // the manifest holds; false when it holds none.
    bool IsNewerThanItsVersion(const std::string_view* key, const WIN32_FILE_ATTRIBUTE_DATA& data) const
    {
        const NewestVersion* latest = NewestVersionOf(key);
        return latest && (UnixSeconds(data.ftLastWriteTime) > std::int64_t(latest->mtime) ||
                          latest->filesize != StoredFileSize(FileSize(data), true));
    }

    // The newest version has the file's time and padded size, and the file
    // was not touched since that version's backup: a recovery after the
    // daemon's gap sends a file whose edit was put back to its old time,
    // which matches otherwise.
    bool IsOnServers(const std::string_view* key, const wxString& path, const HistoryFileDetail& detail)
    {
        if (input.rebaseRequested || input.rebaseList.count(path))
            return false;
        const NewestVersion* latest = NewestVersionOf(key);
        return latest && std::int64_t(latest->mtime) >= detail.mtime &&
               latest->filesize == StoredFileSize(detail.fileSize, true) &&
               !ChangedSinceBackup(path, latest->backuptime);
    }

    // The batch's states in one transaction, 2, 1 then 0, and then its
    // files to prepare handed on: preparation reads the states they got.
    bool StoreBatch()
    {
        // Most batches of a run with little changed have no state to store.
        const bool statesChanged = !toDelete.empty() || !toBackedUp.empty() || !toSend.empty();
        if (statesChanged &&
            !fileStates.SetFileStateGroups(
                {{toDelete, kFileStateDeselected}, {toBackedUp, kFileStateBackedUp}, {toSend, kFileStateToSend}}))
            return false;
        deleted.insert(deleted.end(), toDelete.begin(), toDelete.end());
        toDelete.clear();
        toBackedUp.clear();
        toSend.clear();
        if (chosen.empty())
            return true;
        output.filesToPrepare.Add(chosen);
        chosen.clear();
        if (output.filesAdded)
            std::exchange(output.filesAdded, nullptr)();
        return true;
    }

    // Once every state is stored: the journal's changes are cleared only
    // once the states that replace them are.
    void Store()
    {
        ConfigDb configuration;
        if (!configuration.GetPath().empty() && !deleted.empty()) {
            wxArrayString folders;
            for (const std::string_view* key : deleted)
                folders.Add(NameOfKey(*key));
            // Logged by the store; a folder left is removed by a later run.
            (void)configuration.RemoveFilesystemFolders(folders);
        }
        if (!toClear.empty()) {
            try {
                FilterLogUpdater().ClearFileChanges(toClear, input.backupTime);
            } catch (const FilterLogUpdaterException& error) {
                LogError("%s", error.GetMessage());
            }
        }
    }

    const ReconciliationInput& input;
    SqliteManifest& manifest;
    FileStateDb& fileStates;
    HistoryEntry& history;
    ReconciliationOutput& output;
    ChangesDb journal;
    // One a worker, by its number: the crew and the readers are used on
    // the thread that reads batches ahead.
    std::array<FolderAttributeReader, kInspectHelpers + 1> readers;
    // Ends its helpers before the readers go.
    WorkCrew crew{kInspectHelpers};
    // By the file's number in the run's set.
    std::vector<NewestVersion> newest;
    std::vector<bool> held;
    std::set<ChangedFile> changedFiles;
    // Views of changedFiles' names, whole and their last components.
    std::unordered_set<std::wstring_view> changedTails;
    std::unordered_set<std::wstring_view> changedNames;
    // A journal name that is no path below a root: every file is looked up.
    bool tailsUnusual = false;
    std::unordered_map<wxString, std::unordered_set<wxString>> changedPaths;
    std::vector<ChangedFile> toClear;
    // The run's file set's keys: a first backup sends every file, and a
    // wide string a file would outweigh all else the run holds.
    std::vector<const std::string_view*> toDelete;
    std::vector<const std::string_view*> toBackedUp;
    std::vector<const std::string_view*> toSend;
    // The batch's files to prepare, and every file given state 2 so far.
    std::vector<const std::string_view*> chosen;
    std::vector<const std::string_view*> deleted;
};

} // namespace

std::int64_t EstimateSendSize(std::int64_t n)
{
    return 12 * ((n - n % 8 + 16) / 9);
}

bool ReconcileFileStates(const ReconciliationInput& input, SqliteManifest& manifest, FileStateDb& fileStates,
                         HistoryEntry& history, ReconciliationOutput& output)
{
    const bool reconciled = Reconciliation(input, manifest, fileStates, history, output).Run();
    output.filesToPrepare.Close();
    return reconciled;
}
