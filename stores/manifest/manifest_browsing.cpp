/*
 * Answers questions about what the manifest holds: whether a name or folder existed, which roots,
 * subfolders and files there are, and a file's patch lines. A time argument selects the view: 0
 * means the live files, -1 means known files including deleted ones, and another value means the
 * state at that time. The queries apply the reopen rule before they take a statement, and
 * StatementUse covers the reading of its rows. HasFile and HasChildren let SQLite exceptions
 * through, while the functions that fill a list catch them.
 */
#include "platform/drives/name_encoding.h"
#include "runtime/log/log.h"
#include "stores/database/statement_use.h"
#include "stores/manifest/manifest_versions.h"
#include "stores/manifest/sqlite_manifest.h"

namespace {

// Binds a folder's name range and the length of its lower bound.
void BindFolder(wxSQLite3Statement& statement, const FolderNameRange& range)
{
    statement.Bind(1, range.lower);
    statement.Bind(2, range.upper);
    statement.Bind(3, static_cast<int>(range.lower.length()));
}

// Takes a single step: one row settles the question, so a folder of many files costs no more than
// a folder of one.
bool ReturnsRow(wxSQLite3Statement& statement)
{
    wxSQLite3ResultSet rows = statement.ExecuteQuery();
    return rows.NextRow();
}

} // namespace

bool SqliteManifest::HasFile(const wxString& name, std::int64_t time)
{
    if (time == 0)
        return HasFile(name);
    ApplyReopenRule();
    wxSQLite3Statement& fileRow = GetStatement(ManifestStatement::SelectFileId);
    StatementUse useRow(fileRow);
    fileRow.Bind(1, name);
    wxSQLite3ResultSet rows = fileRow.ExecuteQuery();
    // Without a files row there is no id to look versions up by, so the answer is the same for
    // every time.
    if (!rows.NextRow())
        return false;
    // The row alone is enough here, because the import writes a files row for deleted files too.
    if (time == -1)
        return true;
    // The first result set stays open during the second query, which works because the two queries
    // use different statements.
    const wxLongLong fileId = rows.GetInt64(0);
    wxSQLite3Statement& atTime = GetStatement(ManifestStatement::FileExistedAtTime);
    StatementUse useAtTime(atTime);
    atTime.Bind(1, fileId);
    atTime.Bind(2, wxLongLong(time));
    return ReturnsRow(atTime);
}

bool SqliteManifest::HasChildren(const wxString& folder, std::int64_t time)
{
    ApplyReopenRule();
    // Time 0 and -1 are markers and must not reach the query by time as real times; a value such
    // as 1700000000 selects AnyFileInRangeAtTime.
    const ManifestStatement which = time == -1  ? ManifestStatement::AnyFileInRange
                                    : time == 0 ? ManifestStatement::AnyLiveFileInRange
                                                : ManifestStatement::AnyFileInRangeAtTime;
    wxSQLite3Statement& statement = GetStatement(which);
    StatementUse use(statement);
    const FolderNameRange range(folder);
    statement.Bind(1, range.lower);
    statement.Bind(2, range.upper);
    // Only the query by time is given a third value; SQLite reports an error for a parameter
    // number the statement does not have.
    if (which == ManifestStatement::AnyFileInRangeAtTime)
        statement.Bind(3, wxLongLong(time));
    return ReturnsRow(statement);
}

// Drives come first, in letter order, then the network roots. On an exception the result is false
// and roots keeps what was found up to then, so a caller must look at the result before using the
// list.
bool SqliteManifest::GetRoots(std::vector<wxString>& roots, std::int64_t time)
{
    roots.clear();
    try {
        for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
            const wxString drive = wxString(letter) + L':';
            if (HasChildren(drive, time))
                roots.push_back(drive);
        }
        // The names are copied out first and the block closes the query before HasChildren runs.
        // HasChildren applies the reopen rule, which can move this object to another file, and no
        // result set may be open on the old connection then.
        std::vector<wxString> servers;
        {
            // No reopen rule is applied here because the HasChildren calls of the drive loop have
            // just done so.
            wxSQLite3Statement& statement = GetStatement(ManifestStatement::NetworkRoots);
            StatementUse use(statement);
            wxSQLite3ResultSet rows = statement.ExecuteQuery();
            while (rows.NextRow())
                servers.push_back(rows.GetString(0));
        }
        // NetworkRoots is given no time, so each root is checked again and listed only if it has
        // files in the requested view.
        for (const wxString& server : servers) {
            if (HasChildren(server, time))
                roots.push_back(server);
        }
        return true;
    } catch (const wxSQLite3Exception&) {
        return false;
    }
}

// The names are appended as the rows arrive, so a failure midway returns false with a partial
// list.
bool SqliteManifest::GetFolderChildren(const wxString& folder, std::vector<wxString>& names, std::int64_t time)
{
    names.clear();
    try {
        ApplyReopenRule();
        const ManifestStatement which = time == 0    ? ManifestStatement::SubFolders
                                        : time == -1 ? ManifestStatement::SubFoldersOfKnownFiles
                                                     : ManifestStatement::SubFoldersAtTime;
        wxSQLite3Statement& statement = GetStatement(which);
        StatementUse use(statement);
        BindFolder(statement, FolderNameRange(folder));
        if (which == ManifestStatement::SubFoldersAtTime)
            statement.Bind(4, wxLongLong(time));
        wxSQLite3ResultSet rows = statement.ExecuteQuery();
        while (rows.NextRow())
            names.push_back(rows.GetString(0));
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to get folder children of %s: %s", folder, error.GetMessage());
        return false;
    }
}

bool SqliteManifest::GetFileChildren(const wxString& folder, std::vector<ManifestFileEntry>& files, std::int64_t time)
{
    files.clear();
    try {
        ApplyReopenRule();
        const ManifestStatement which = time == 0    ? ManifestStatement::FolderFiles
                                        : time == -1 ? ManifestStatement::FolderFilesLastExisting
                                                     : ManifestStatement::FolderFilesAtTime;
        // Read through SQLite's own calls: for a folder of many files the
        // wrapper's checks and string conversions cost as much as the query.
        RawStatement statement(database, GetManifestStatementText(which));
        const FolderNameRange range(folder);
        // The UTF-8 buffers are locals that outlive the reading loop, so the pointers given to
        // BindText stay valid for as long as the statement runs.
        const wxScopedCharBuffer lower = range.lower.utf8_str();
        const wxScopedCharBuffer upper = range.upper.utf8_str();
        statement.BindText(1, lower.data(), lower.length());
        statement.BindText(2, upper.data(), upper.length());
        // The length counts the characters of the wxString, not the bytes of the UTF-8 buffer
        // bound above; BindFolder binds the same count.
        statement.Bind(3, wxLongLong(static_cast<long long>(range.lower.length())));
        if (which == ManifestStatement::FolderFilesAtTime)
            statement.Bind(4, wxLongLong(time));
        while (statement.NextRow()) {
            // Narrows to 32 unsigned bits, so it does not suit a column that can be negative: -1
            // would become 4294967295. The file size is therefore read in full below, since -1
            // there marks a deletion.
            const auto number = [&statement](int column) {
                return static_cast<std::uint32_t>(statement.GetInt64(column));
            };
            ManifestFileEntry& file = files.emplace_back();
            file.name = FromUtf8(statement.GetText(0));
            file.info.backuptime = number(1);
            file.info.ctime = number(2);
            file.info.mtime = number(3);
            file.info.filesize = statement.GetInt64(4);
            file.info.attribs = number(5);
        }
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error getting file children of %s: %s", folder, error.GetMessage());
        return false;
    }
}

// A failure is only logged and the lines read before it are returned, so an empty result means
// either that no row matched or that the query failed.
std::vector<PatchInfo> SqliteManifest::GetPatchLines(const wxString& name)
{
    std::vector<PatchInfo> lines;
    try {
        ApplyReopenRule();
        wxSQLite3Statement& statement = GetStatement(ManifestStatement::NewestPatchWithChecksum);
        StatementUse use(statement);
        statement.Bind(1, name);
        wxSQLite3ResultSet rows = statement.ExecuteQuery();
        while (rows.NextRow())
            lines.push_back(ReadPatchInfo(rows));
    } catch (const wxSQLite3Exception& error) {
        LogError("Error retrieving patch lines for %s: %s", name, error.GetMessage());
    }
    return lines;
}
