/*
 * Builds the set list and the file lines as UTF-8 text and writes them through one buffering
 * writer. The sets come first, then one line per map entry, whose set indexes are turned into ids
 * through the same vector. Write errors are not checked line by line: the writer remembers the
 * first one, and the last flush reports it and decides whether the file stays.
 */
#include "service/backup/simple_map.h"

#include "platform/drives/name_encoding.h"
#include "platform/files/files.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/text/name_key.h"
#include "stores/selection/backup_set.h"
#include "vss/session/vss_backup.h"

#include <string>

namespace {

constexpr int kSimpleMapFileIndex = 6;
constexpr size_t kFlushSize = 65536;
constexpr char kLineEnd[] = "\r\n";

// Category flags: 1 a set as it is; 2 its shadow-copy items are in the
// snapshot; 4 a writer of theirs failed.
int CategoryFlags(const BackupSet& set, VssBackup* snapshot)
{
    HRESULT failure = S_OK;
    if (!snapshot || !snapshot->CheckBackupSetComponents(set, failure))
        return 1;
    // Failed HRESULTs are negative: 7 is 1+2+4, while 3 leaves out the failed-writer flag.
    return failure < 0 ? 7 : 3;
}

// Collects the text and writes it in large pieces; after the first failed
// write it writes nothing more.
class MapWriter {
public:
    explicit MapWriter(HANDLE file) : file(file) {}

    void Append(const wxString& text)
    {
        const wxScopedCharBuffer bytes = text.utf8_str();
        pending.append(bytes.data(), bytes.length());
        if (pending.size() >= kFlushSize)
            Flush();
    }

    bool Flush()
    {
        DWORD written = 0;
        if (ok && !pending.empty())
            ok = WriteFile(file, pending.data(), DWORD(pending.size()), &written, nullptr) &&
                 written == pending.size();
        // Emptied after a failure too, so the buffer does not keep growing while the rest of the
        // map is still appended.
        pending.clear();
        return ok;
    }

private:
    HANDLE file;
    std::string pending;
    bool ok = true;
};

} // namespace

bool WriteSimpleMap(const std::vector<BackupSet>& sets, FileToSetsMap& map, VssBackup* snapshot)
{
    const wxString path = GetDataFilePath(kSimpleMapFileIndex);
    const HANDLE file = CreateFileW(path.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogSysError("Unable to create %s", path);
        DeleteFileW(path.wc_str());
        return false;
    }
    MapWriter writer(file);
    writer.Append(wxString(L"CATEGORIES") + kLineEnd);
    for (const BackupSet& set : sets) {
        if (set.selected && !set.excluded)
            writer.Append(wxString::Format(L"%lld:%x|%s", static_cast<long long>(set.setId),
                                           CategoryFlags(set, snapshot), set.name) +
                          kLineEnd);
    }
    writer.Append(wxString(kLineEnd) + L"FILES" + kLineEnd);
    const wxString bar(L'|');
    const wxString escapedBar(EscapedNameCharacter('|'));
    map.ForEach([&](const std::string_view& filePath, const std::vector<std::uint16_t>& indexes) {
        wxString line = NameOfKey(filePath);
        line.Replace(bar, escapedBar);
        // The indexes are positions in sets, not ids, so sets must be the vector the map was built
        // with: positions 0 and 2 holding ids 5 and 9 give |5,9.
        for (size_t i = 0; i < indexes.size(); ++i)
            line += wxString::Format(i == 0 ? L"|%lld" : L",%lld", static_cast<long long>(sets[indexes[i]].setId));
        writer.Append(line + kLineEnd);
    });
    if (writer.Flush()) {
        CloseHandle(file);
        return true;
    }
    LogSysError("Unable to write %s", path);
    // Opened without sharing, the file has to be closed before it can be deleted.
    CloseHandle(file);
    // A part of the map would be uploaded as if it were all of it.
    DeleteFileW(path.wc_str());
    return false;
}
