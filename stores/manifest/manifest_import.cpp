// SqliteManifest::ImportManifest: the servers' manifest text into the
// manifest database.
//
// The text is UTF-8, one item per line, in sections opened by "FILES" or
// "USER" and closed by an empty line. A FILES record is the file name line,
// its patch lines (the servers' form, beginning with the backup time), an
// optional record sum of 8 hex digits and an empty line. A USER line is a
// key, "|" and a value. Names and values are stored as the bytes the
// servers sent.
#include "stores/manifest/sqlite_manifest.h"

#include "runtime/log/log.h"
#include "runtime/text/hex.h"
#include "runtime/threads/stop_utils.h"
#include "stores/database/database_transaction.h"
#include "stores/manifest/file_record_checksum.h"
#include "stores/manifest/line_reader.h"
#include "stores/manifest/manifest_versions.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <new>
#include <optional>

namespace {

// A format error or a stop request; its message, if any, is logged where
// it is found.
struct ParseException {};

// Mismatching records logged one by one; the rest are only counted.
constexpr int kMaxLoggedMismatches = 100;

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class ManifestTextParser {
public:
    explicit ManifestTextParser(SqliteManifest& manifest) : manifest(manifest) {}

    void HandleLine(char* line)
    {
        switch (section) {
        case Section::None: return HandleSectionStart(line);
        case Section::User: return HandleUserLine(line);
        case Section::Files: return HandleFilesLine(line);
        }
    }

    // REQUIRES: the input has ended.
    void Finish()
    {
        if (section != Section::None) {
            LogError("Unexpected end-of-manifest");
            throw ParseException();
        }
        // A record that does not add up is not what the servers hold; the
        // manifest is fetched again rather than trusted.
        if (mismatches > 0) {
            LogError("Manifest import failed: %d file record checksums did not match.", mismatches);
            throw ParseException();
        }
    }

private:
    enum class Section { None, Files, User };

    void HandleSectionStart(const char* line)
    {
        if (std::strcmp(line, "FILES") == 0)
            section = Section::Files;
        else if (std::strcmp(line, "USER") == 0)
            section = Section::User;
        else if (*line) {
            LogError("Unknown manifest section '%s'", wxString::FromUTF8(line));
            throw ParseException();
        }
    }

    void HandleUserLine(char* line)
    {
        if (!*line) {
            section = Section::None;
            return;
        }
        // The key ends at the first "|"; later ones belong to the value.
        char* bar = std::strchr(line, '|');
        const char* value = "";
        if (bar) {
            *bar = '\0';
            value = bar + 1;
        }
        wxSQLite3Statement& insert = manifest.GetStatement(ManifestStatement::SetUserValue);
        insert.Reset();
        insert.Bind(1, static_cast<const char*>(line));
        insert.Bind(2, value);
        insert.ExecuteUpdate();
    }

    void HandleFilesLine(char* line)
    {
        if (!*line) {
            if (fileId)
                CloseRecord();
            else
                section = Section::None;
        } else if (!fileId) {
            OpenRecord(line);
        } else if (std::strchr(line, ':')) {
            AddPatchLine(line);
        } else {
            SetRecordSum(line);
        }
    }

    void OpenRecord(const char* line)
    {
        fileName = wxString::FromUTF8(line);
        checksum = FileRecordChecksum();
        checksum.Update(line, std::strlen(line));
        expectedSum.reset();
        sumSeen = false;
        wxSQLite3Statement& insert = manifest.GetStatement(ManifestStatement::InsertFile);
        insert.Reset();
        insert.Bind(1, line);
        insert.BindNull(2);
        try {
            insert.ExecuteUpdate();
        } catch (const wxSQLite3Exception& error) {
            if (error.GetErrorCode() != SQLITE_CONSTRAINT)
                throw;
            LogWarning("Found duplicate file '%s' in manifest.", fileName);
            throw ParseException();
        }
        fileId = manifest.GetDatabase().GetLastRowId();
    }

    void AddPatchLine(char* line)
    {
        if (sumSeen) {
            LogError("Dangling patchline after file record sum.");
            throw ParseException();
        }
        // The backup time is not covered: the rest is the line the client
        // itself writes for the version.
        const char* covered = std::strchr(line, ':') + 1;
        checksum.Update(covered, std::strlen(covered));
        std::unique_ptr<PatchInfo> version = ParsePatchLine(line);
        if (!version)
            throw ParseException();
        if (!HasDigestHash(*version)) {
            LogError("Invalid hash '%s' for file '%s' in manifest.", version->hash, fileName);
            throw ParseException();
        }
        versions.push_back(std::move(*version));
    }

    void SetRecordSum(const char* line)
    {
        sumSeen = true;
        std::uint8_t bytes[4];
        if (std::strlen(line) != 8 || !DecodeHex4Bytes(line, bytes)) {
            LogError("Invalid file record sum '%s'.", wxString::FromUTF8(line));
            throw ParseException();
        }
        expectedSum = StoredChecksumFromBytes(bytes);
    }

    void CloseRecord()
    {
        const std::int32_t computed = checksum.GetStoredValue();
        if (expectedSum && *expectedSum != computed && ++mismatches <= kMaxLoggedMismatches)
            LogError("Incorrect file record checksum (%08x expected %08x) for file '%s'",
                     static_cast<std::uint32_t>(*expectedSum), static_cast<std::uint32_t>(computed), fileName);

        wxSQLite3Statement& update = manifest.GetStatement(ManifestStatement::UpdateChecksum);
        update.Reset();
        update.Bind(1, *fileId);
        update.Bind(2, computed);
        update.ExecuteUpdate();

        // A file whose newest version records its deletion keeps its whole
        // history in deleted_patches.
        const bool deleted = !versions.empty() && versions.back().filesize == -1;
        wxSQLite3Statement& insert = manifest.GetStatement(deleted ? ManifestStatement::InsertDeletedPatch
                                                                   : ManifestStatement::InsertPatch);
        for (const PatchInfo& version : versions) {
            insert.Reset();
            BindPatchRow(insert, *fileId, version);
            try {
                insert.ExecuteUpdate();
            } catch (const wxSQLite3Exception& error) {
                if (error.GetErrorCode() != SQLITE_CONSTRAINT)
                    throw;
                LogWarning("Found duplicate timestamp %u for file '%s'.", version.backuptime, fileName);
                throw ParseException();
            }
        }
        versions.clear();
        fileId.reset();
    }

    SqliteManifest& manifest;
    Section section = Section::None;
    // The open record: its row, name, versions and checksums.
    std::optional<wxLongLong> fileId;
    wxString fileName;
    std::vector<PatchInfo> versions;
    FileRecordChecksum checksum;
    bool sumSeen = false;
    std::optional<std::int32_t> expectedSum;
    int mismatches = 0;
};

} // namespace

bool SqliteManifest::ImportManifest(wxInputStream& stream)
{
    if (readOnly)
        return false;
    ApplyReopenRule();
    filenameCache.reset();
    try {
        DatabaseTransaction transaction(database);
        LogInfo("Starting delete...");
        const Clock::time_point deleteStart = Clock::now();
        DeleteAllRows();
        LogInfo("Delete complete %d ms", static_cast<int>(MillisecondsSince(deleteStart)));

        ManifestTextParser parser(*this);
        LineReader reader(stream);
        const Clock::time_point parseStart = Clock::now();
        Clock::duration reading{};
        for (;;) {
            const Clock::time_point readStart = Clock::now();
            char* line = reader.ReadLine();
            reading += Clock::now() - readStart;
            if (IsStopRequested())
                throw ParseException();
            if (!line)
                break;
            parser.HandleLine(line);
        }
        // A broken connection is no end of the text, even between sections.
        if (reader.Failed()) {
            LogError("Error reading manifest from the servers.");
            throw ParseException();
        }
        parser.Finish();
        transaction.Commit();
        const long long netMs = std::chrono::duration_cast<std::chrono::milliseconds>(reading).count();
        LogInfo("Manifest parse: %d ms net, %d ms parse", static_cast<int>(netMs),
                static_cast<int>(MillisecondsSince(parseStart) - netMs));
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error importing manifest: %s\n", error.GetMessage());
    } catch (const ParseException&) {
        // Logged where it was found.
    } catch (const std::bad_alloc&) {
        LogError("Error importing manifest: a line does not fit in memory.");
    }
    return false;
}
