// SqliteManifest::ImportManifest: the servers' manifest text into the
// manifest database.
//
// The text is UTF-8, one item per line, in sections opened by "FILES" or
// "USER" and closed by an empty line; a whole text holds both sections and
// ends outside them. A FILES record is the file name line, its patch lines
// (the servers' form, beginning with the backup time), an optional record
// sum of 8 hex digits and an empty line. A USER line is a key, "|" and a
// value. Names and values are stored as the bytes the servers sent, which
// must be UTF-8: the client sends only UTF-8 names (the drive map spells
// every byte of a Linux name in it), so another byte sequence is a damaged
// text, and stored it would read back as an empty text.
//
// A record is held until its empty line and then written whole: its files
// row with the checksum computed over it, then its versions. A record whose
// name the client would never send is logged and left out.
#include "stores/manifest/sqlite_manifest.h"

#include "platform/drives/name_encoding.h"
#include "runtime/log/log.h"
#include "runtime/text/hex.h"
#include "runtime/threads/stop_utils.h"
#include "stores/database/database_transaction.h"
#include "stores/manifest/file_record_checksum.h"
#include "stores/manifest/line_reader.h"
#include "stores/manifest/manifest_statements.h"
#include "stores/manifest/manifest_versions.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A format error or a stop request; its message, if any, is logged where
// it is found.
struct ParseException {};

// Far above the longest line the servers send (a path of 32767 UTF-16
// units is at most 98301 bytes), and a bound on the reader's buffer.
constexpr std::size_t kMaxLineLength = 1 << 20;

// Mismatching records logged one by one; the rest are only counted.
constexpr int kMaxLoggedMismatches = 100;

// Lines read between two looks at the stop request; the end of the input
// is looked at too.
constexpr std::uint64_t kLinesPerStopCheck = 256;

using Clock = std::chrono::steady_clock;

long long MillisecondsOf(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// Strict UTF-8 (no overlong form, surrogate or code point past U+10FFFF):
// the conversion turns every other sequence into U+FFFD, so only such a
// text comes back as it was.
bool IsUtf8(const char* text, std::size_t length)
{
    for (std::size_t index = 0; index < length; ++index) {
        if (static_cast<unsigned char>(text[index]) >= 0x80) {
            const std::string_view bytes(text, length);
            return ToUtf8(FromUtf8(bytes)) == bytes;
        }
    }
    return true;
}

bool IsDriveName(std::string_view component)
{
    return component.size() == 2 && component[1] == ':' &&
           ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

// A name such as the client sends: no "/" (a separator too), no control
// character, no "." or ".." component and no drive but at its start
// (after "\\?\" in the long form). Any other would place a restored file
// outside the folder it is restored to.
bool IsClientName(std::string_view name)
{
    std::size_t start = name.compare(0, 4, "\\\\?\\") == 0 ? 4 : 0;
    const std::size_t driveAt = start;
    while (start <= name.size()) {
        std::size_t end = name.find('\\', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view component = name.substr(start, end - start);
        if (component == "." || component == ".." || (start != driveAt && IsDriveName(component)))
            return false;
        for (const char c : component) {
            if (c == '/' || static_cast<unsigned char>(c) < 0x20)
                return false;
        }
        start = end + 1;
    }
    return true;
}

// The name as a log line may show it: controls as "?".
wxString Printable(std::string_view name)
{
    std::string shown(name);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    }
    return wxString::FromUTF8(shown.data(), shown.size());
}

class ManifestTextParser {
public:
    // The inserts of records run through SQLite's own calls: they run once
    // a file and a version, and the wrapper's copies would cost as much.
    ManifestTextParser(SqliteManifest& manifest, HandleDatabase& database)
        : manifest(manifest), database(database),
          insertFile(database, GetManifestStatementText(ManifestStatement::InsertFile)),
          insertPatch(database, GetManifestStatementText(ManifestStatement::InsertPatch)),
          insertDeletedPatch(database, GetManifestStatementText(ManifestStatement::InsertDeletedPatch))
    {
    }

    void HandleLine(char* line, std::size_t length)
    {
        ++lineNumber;
        if (std::memchr(line, '\0', length)) {
            LogError("NUL byte in line %llu of the manifest.", static_cast<unsigned long long>(lineNumber));
            throw ParseException();
        }
        switch (section) {
        case Section::None: return HandleSectionStart(line);
        case Section::User: return HandleUserLine(line, length);
        case Section::Files: return HandleFilesLine(line, length);
        }
    }

    // REQUIRES: the input has ended.
    void Finish()
    {
        // A text cut off between its sections would lose what follows.
        if (section != Section::None || !filesSeen || !userSeen) {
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
        if (std::strcmp(line, "FILES") == 0) {
            section = Section::Files;
            filesSeen = true;
        } else if (std::strcmp(line, "USER") == 0) {
            section = Section::User;
            userSeen = true;
        } else if (*line) {
            LogError("Unknown manifest section '%s'", wxString::FromUTF8(line));
            throw ParseException();
        }
    }

    void CheckUtf8(const char* line, std::size_t length, const char* what)
    {
        if (IsUtf8(line, length))
            return;
        LogError("The %s in line %llu of the manifest is not valid UTF-8.", what,
                 static_cast<unsigned long long>(lineNumber));
        throw ParseException();
    }

    void HandleUserLine(char* line, std::size_t length)
    {
        if (!*line) {
            section = Section::None;
            return;
        }
        CheckUtf8(line, length, "user value");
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

    void HandleFilesLine(char* line, std::size_t length)
    {
        if (!*line) {
            if (recordOpen)
                CloseRecord();
            else
                section = Section::None;
        } else if (!recordOpen) {
            OpenRecord(line, length);
        } else if (refusedRecord) {
            // Its lines are read past.
        } else if (std::strchr(line, ':')) {
            AddPatchLine(line, length);
        } else {
            SetRecordSum(line);
        }
    }

    wxString FileName() const { return wxString::FromUTF8(fileName.data(), fileName.size()); }

    void OpenRecord(const char* line, std::size_t length)
    {
        CheckUtf8(line, length, "file name");
        recordOpen = true;
        refusedRecord = !IsClientName(std::string_view(line, length));
        if (refusedRecord) {
            // The rest of the manifest still holds.
            LogError("Refused the file '%s' in line %llu of the manifest: a name the client never sends.",
                     Printable(std::string_view(line, length)), static_cast<unsigned long long>(lineNumber));
            return;
        }
        fileName.assign(line, length);
        checksum = FileRecordChecksum();
        checksum.Update(line, length);
        expectedSum.reset();
        sumSeen = false;
        versions.clear();
    }

    void AddPatchLine(char* line, std::size_t length)
    {
        if (sumSeen) {
            LogError("Dangling patchline after file record sum.");
            throw ParseException();
        }
        // The backup time is not covered: the rest is the line the client
        // itself writes for the version.
        const char* covered = std::strchr(line, ':') + 1;
        checksum.Update(covered, length - static_cast<std::size_t>(covered - line));
        PatchLineFields fields;
        if (!ParsePatchFields(line, fields)) {
            LogError("Invalid patch line in line %llu for file '%s' in manifest.",
                     static_cast<unsigned long long>(lineNumber), FileName());
            throw ParseException();
        }
        PatchRow& version = versions.emplace_back();
        if (!MakePatchRow(fields, version)) {
            LogError("Invalid hash '%s' for file '%s' in manifest.", wxString::FromUTF8(fields.hash), FileName());
            throw ParseException();
        }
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
        if (refusedRecord) {
            recordOpen = false;
            return;
        }
        const std::int32_t computed = checksum.GetStoredValue();
        if (expectedSum && *expectedSum != computed && ++mismatches <= kMaxLoggedMismatches)
            LogError("Incorrect file record checksum (%08x expected %08x) for file '%s'",
                     static_cast<std::uint32_t>(*expectedSum), static_cast<std::uint32_t>(computed), FileName());

        insertFile.BindText(1, fileName.data(), fileName.size());
        insertFile.Bind(2, wxLongLong(computed));
        try {
            insertFile.Execute();
        } catch (const wxSQLite3Exception& error) {
            if ((error.GetErrorCode() & 0xff) != SQLITE_CONSTRAINT)
                throw;
            LogWarning("Found duplicate file '%s' in manifest.", FileName());
            throw ParseException();
        }
        const wxLongLong fileId = database.GetLastRowId();

        // A file whose newest version records its deletion keeps its whole
        // history in deleted_patches.
        const bool deleted = !versions.empty() && versions.back().numbers.filesize == -1;
        RawStatement& insert = deleted ? insertDeletedPatch : insertPatch;
        for (const PatchRow& version : versions) {
            BindPatchRow(insert, fileId, version);
            try {
                insert.Execute();
            } catch (const wxSQLite3Exception& error) {
                if ((error.GetErrorCode() & 0xff) != SQLITE_CONSTRAINT)
                    throw;
                LogWarning("Found duplicate timestamp %u for file '%s'.", version.numbers.backuptime, FileName());
                throw ParseException();
            }
        }
        recordOpen = false;
    }

    SqliteManifest& manifest;
    HandleDatabase& database;
    RawStatement insertFile;
    RawStatement insertPatch;
    RawStatement insertDeletedPatch;
    Section section = Section::None;
    bool filesSeen = false;
    bool userSeen = false;
    std::uint64_t lineNumber = 0;
    // The open record: its name as sent, versions and checksums.
    bool recordOpen = false;
    bool refusedRecord = false;
    std::string fileName;
    std::vector<PatchRow> versions;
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
        LogInfo("Delete complete %d ms", static_cast<int>(MillisecondsOf(Clock::now() - deleteStart)));

        ManifestTextParser parser(*this, database);
        LineReader reader(stream, kMaxLineLength);
        const Clock::time_point parseStart = Clock::now();
        std::uint64_t lines = 0;
        for (;;) {
            std::size_t length = 0;
            char* line = reader.ReadLine(length);
            if ((!line || ++lines % kLinesPerStopCheck == 0) && IsStopRequested())
                throw ParseException();
            if (!line)
                break;
            parser.HandleLine(line, length);
        }
        // A broken connection is no end of the text, even between sections.
        if (reader.Failed()) {
            LogError("Error reading manifest from the servers.");
            throw ParseException();
        }
        if (reader.LineTooLong()) {
            LogError("A line of the manifest is longer than %u bytes.", static_cast<unsigned>(kMaxLineLength));
            throw ParseException();
        }
        parser.Finish();
        transaction.Commit();
        const long long netMs = MillisecondsOf(reader.GetReadingTime());
        LogInfo("Manifest parse: %d ms net, %d ms parse", static_cast<int>(netMs),
                static_cast<int>(MillisecondsOf(Clock::now() - parseStart) - netMs));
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
