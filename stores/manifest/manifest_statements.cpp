/*
 * Holds the SQL text behind each ManifestStatement and the name bounds that folder queries bind. A
 * caller turns an enumerator into text with GetManifestStatementText, prepares it on its own
 * connection and binds the parameters; for a folder, FolderNameRange supplies ?1 and ?2. The texts
 * share one model: files gives a name its rowid, and patches and deleted_patches hold versions
 * that point to it by file_id. A version with filesize -1 records a deletion, so queries for
 * existing files filter it out. The copies between the two version tables use SELECT *, so both
 * need the same columns in the same order.
 */
#include "stores/manifest/manifest_statements.h"

namespace {

// GLOB pattern of a name in ?1's range that has a backslash after the
// first character past the prefix: a name below a sub-folder. The range
// holds the prefix, so '?' stands for each of its characters and a GLOB
// character in a folder name needs no escaping. Cheaper per row than
// searching a copy of the name's end.
#define BELOW_SUB_FOLDER "(printf('%.*c', ?3 + 1, '?') || '*\\*')"

const char* const kStatementTexts[kManifestStatementCount] = {
    "INSERT INTO files (filename, checksum) VALUES (?,?)",
    "UPDATE files SET checksum= ?2 WHERE rowid= ?1",
    "INSERT INTO patches VALUES (?,?,?,?,?,?,?,?,?)",
    "INSERT INTO deleted_patches VALUES (?,?,?,?,?,?,?,?,?)",
    "INSERT INTO deleted_patches SELECT * FROM patches WHERE file_id=?",
    "DELETE FROM patches WHERE file_id=?",
    "INSERT INTO patches SELECT * FROM deleted_patches WHERE file_id=?",
    "DELETE FROM deleted_patches WHERE file_id=?",
    "SELECT rowid FROM files WHERE filename=?",
    "SELECT NULL FROM deleted_patches WHERE file_id=?",
    "SELECT backuptime, mtime, ctime, filesize, compressedsize, hash, patchsize, attribs FROM files, patches\n"
        "WHERE filename=? AND file_id=files.rowid AND backuptime<=\n"
        "(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=files.rowid)\n"
        "ORDER BY backuptime DESC",
    "SELECT backuptime, mtime, ctime, filesize, compressedsize, hash, patchsize, attribs FROM files, patches\n"
        "WHERE filename= ?1 AND file_id=files.rowid AND backuptime<=\n"
        "(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=files.rowid AND p2.backuptime<= ?2 )\n"
        "AND filesize!=-1\n"
        "UNION ALL\n"
        "SELECT backuptime, mtime, ctime, filesize, compressedsize, hash, patchsize, attribs FROM files, deleted_patches\n"
        "WHERE filename= ?1 AND file_id=files.rowid AND backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM deleted_patches AS p2 WHERE p2.file_id=files.rowid AND p2.backuptime<= ?2 )\n"
        "AND filesize!=-1\n"
        "ORDER BY backuptime DESC",
    "SELECT backuptime, mtime, ctime, filesize, compressedsize, hash, patchsize, attribs, files.checksum FROM files, patches\n"
        "WHERE filename= ?1 AND file_id=files.rowid\n"
        "UNION ALL\n"
        "SELECT backuptime, mtime, ctime, filesize, compressedsize, hash, patchsize, attribs, files.checksum FROM files, deleted_patches\n"
        "WHERE filename= ?1 AND file_id=files.rowid\n"
        "ORDER BY backuptime DESC",
    "INSERT OR REPLACE INTO user VALUES (?,?)",
    "SELECT value FROM user WHERE key=?",
    "SELECT key FROM user",
    "SELECT NULL FROM patches AS p1 WHERE file_id= ?1 AND backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=p1.file_id AND backuptime<= ?2 )\n"
        "AND filesize!=-1\n"
        "UNION ALL\n"
        "SELECT NULL FROM deleted_patches AS p1 WHERE file_id= ?1 AND backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM deleted_patches AS p2 WHERE p2.file_id=p1.file_id AND backuptime<= ?2 )\n"
        "AND filesize!=-1\n"
        "LIMIT 1",
    "SELECT NULL from files WHERE filename>=? AND filename<? LIMIT 1",
    "SELECT NULL FROM files, patches\n"
        "WHERE filename>=? AND filename<? AND files.rowid=file_id LIMIT 1",
    "SELECT NULL FROM files, patches\n"
        "WHERE filename>= ?1 AND filename< ?2 AND files.rowid=file_id AND backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=files.rowid AND p2.backuptime<= ?3 )\n"
        "AND filesize!=-1\n"
        "UNION ALL\n"
        "SELECT NULL FROM files, deleted_patches\n"
        "WHERE filename>= ?1 AND filename< ?2 AND files.rowid=file_id AND backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM deleted_patches AS p2 WHERE p2.file_id=files.rowid AND p2.backuptime<= ?3 )\n"
        "AND filesize!=-1\n"
        "LIMIT 1",
    "SELECT SUBSTR(filename, ?3 + 1), backuptime, ctime, mtime, filesize, attribs FROM files, patches\n"
        "WHERE filename>= ?1 AND filename < ?2 AND files.rowid=file_id AND filename NOT GLOB " BELOW_SUB_FOLDER "\n"
        "AND backuptime=(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=files.rowid)",
    "SELECT SUBSTR(filename, ?3 + 1), backuptime, ctime, mtime, filesize, attribs FROM files, patches\n"
        "WHERE filename>= ?1 AND filename < ?2 AND files.rowid=file_id AND filename NOT GLOB " BELOW_SUB_FOLDER "\n"
        "AND backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=files.rowid AND p2.backuptime<= ?4 )\n"
        "AND filesize!=-1\n"
        "UNION ALL\n"
        " SELECT SUBSTR(filename, ?3 + 1), backuptime, ctime, mtime, filesize, attribs FROM files, deleted_patches\n"
        "WHERE filename>= ?1 AND filename < ?2 AND files.rowid=file_id AND filename NOT GLOB " BELOW_SUB_FOLDER "\n"
        "AND +backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM deleted_patches AS p2 WHERE p2.file_id=files.rowid AND p2.backuptime<= ?4 )\n"
        "AND filesize!=-1",
    "SELECT SUBSTR(filename, ?3 + 1), backuptime, ctime, mtime, filesize, attribs FROM files, patches\n"
        "WHERE filename>= ?1 AND filename < ?2 AND files.rowid=file_id AND filename NOT GLOB " BELOW_SUB_FOLDER "\n"
        "AND backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=files.rowid AND p2.filesize!=-1)\n"
        "UNION ALL\n"
        " SELECT SUBSTR(filename, ?3 + 1), backuptime, ctime, mtime, filesize, attribs FROM files, deleted_patches\n"
        "WHERE filename>= ?1 AND filename < ?2 AND files.rowid=file_id AND filename NOT GLOB " BELOW_SUB_FOLDER "\n"
        "AND +backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM deleted_patches AS p2 WHERE p2.file_id=files.rowid AND p2.filesize!=-1)",
    "SELECT DISTINCT SUBSTR(filename, ?3 + 1, instr(SUBSTR(filename, ?3 + 2), '\\')) FROM files, patches\n"
        "WHERE filename>= ?1 AND filename < ?2 AND files.rowid=file_id AND filename GLOB " BELOW_SUB_FOLDER,
    "SELECT DISTINCT SUBSTR(filename, ?3 + 1, instr(SUBSTR(filename, ?3 + 2), '\\')) FROM files, patches\n"
        "WHERE filename>= ?1 AND filename < ?2 AND files.rowid=file_id AND filename GLOB " BELOW_SUB_FOLDER "\n"
        "AND backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=files.rowid AND p2.backuptime<= ?4 )\n"
        "AND filesize!=-1\n"
        "UNION\n"
        " SELECT DISTINCT SUBSTR(filename, ?3 + 1, instr(SUBSTR(filename, ?3 + 2), '\\')) FROM files, deleted_patches\n"
        "WHERE filename>= ?1 AND filename < ?2 AND files.rowid=file_id AND filename GLOB " BELOW_SUB_FOLDER "\n"
        "AND +backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM deleted_patches AS p2 WHERE p2.file_id=files.rowid AND p2.backuptime<= ?4 )\n"
        "AND filesize!=-1",
    "SELECT DISTINCT SUBSTR(filename, ?3 + 1, instr(SUBSTR(filename, ?3 + 2), '\\')) FROM files WHERE filename>= ?1 AND filename< ?2 AND filename GLOB " BELOW_SUB_FOLDER,
    "SELECT COUNT(DISTINCT file_id) FROM files, patches\n"
        "WHERE files.rowid=file_id",
    "SELECT COUNT(*) FROM files",
    "SELECT COUNT(file_id) FROM files, patches\n"
        "WHERE files.rowid=file_id AND backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=files.rowid AND p2.backuptime<= ?1 )\n"
        "AND filesize!=-1\n"
        "UNION ALL\n"
        "SELECT COUNT(file_id) FROM files, deleted_patches\n"
        "WHERE files.rowid=file_id AND backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM deleted_patches AS p2 WHERE p2.file_id=files.rowid AND p2.backuptime<= ?1 )\n"
        "AND filesize!=-1",
    "SELECT SUM(filesize) FROM patches AS p1\n"
        "WHERE backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=p1.file_id)\n"
        "AND filesize!=-1",
    "SELECT SUM(filesize) FROM patches AS p1\n"
        "WHERE backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=p1.file_id AND p2.backuptime<= ?1)\n"
        "AND filesize!=-1\n"
        "UNION ALL\n"
        "SELECT SUM(filesize) FROM deleted_patches AS p1\n"
        "WHERE backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM deleted_patches AS p2 WHERE p2.file_id=p1.file_id AND p2.backuptime<= ?1)\n"
        "AND filesize!=-1",
    "SELECT StringCallback(filename) FROM files WHERE EXISTS (SELECT NULL FROM patches WHERE file_id=files.rowid LIMIT 1)",
    "SELECT filename FROM files WHERE filename=? AND EXISTS (SELECT NULL FROM patches WHERE file_id=files.rowid LIMIT 1)",
    "SELECT filename FROM files WHERE filename>=? AND filename<?",
    "SELECT DISTINCT filename FROM files, patches WHERE filename>=? AND filename<?\n"
        "AND files.rowid=file_id",
    "SELECT filename FROM files, patches WHERE filename>= ?1 AND filename< ?2 \n"
        "AND files.rowid=file_id AND backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=files.rowid AND p2.backuptime<= ?3 )\n"
        "AND filesize!=-1\n"
        "UNION ALL\n"
        "SELECT filename FROM files, deleted_patches WHERE filename>= ?1 AND filename< ?2 \n"
        "AND files.rowid=file_id AND backuptime=\n"
        "(SELECT MAX(p2.backuptime) FROM deleted_patches AS p2 WHERE p2.file_id=files.rowid AND p2.backuptime<= ?3 )\n"
        "AND filesize!=-1",
    "SELECT filename FROM files WHERE EXISTS (SELECT NULL FROM patches WHERE file_id=files.rowid LIMIT 1)",
    "SELECT filename, backuptime, mtime, filesize FROM files, patches AS p1 WHERE p1.file_id=files.rowid AND\n"
        "p1.backuptime=(SELECT MAX(p2.backuptime) FROM patches AS p2 WHERE p2.file_id=files.rowid)",
    "SELECT MAX(backuptime) FROM patches WHERE backuptime > 0\n",
    "SELECT DISTINCT backuptime FROM patches WHERE backuptime > 0 ORDER BY backuptime\n",
    "SELECT MIN(backuptime), MAX(backuptime) FROM patches WHERE backuptime > 0\n",
    "select distinct substr(filename, 1, HasAdditionalSlash(3, filename)) drive from files where filename glob '\\\\*\\*'\n",
};

#undef BELOW_SUB_FOLDER

} // namespace

// The pointer refers to constant text that lives as long as the program, so callers may keep it.
// PrepareStatements walks the numbers through here, and the scans on a RawStatement fetch their
// text when they run. Bare ? parameters count from 1 in order of appearance, while numbered ones
// may stand in any order: UpdateChecksum takes the row id as ?1 and the checksum as ?2, although
// its text names the checksum first.
const char* GetManifestStatementText(ManifestStatement statement)
{
    // The value must be below Count, which is one past the last text. The array's size comes from
    // the enum, so with fewer texts than enumerators the last entries would be null pointers.
    return kStatementTexts[static_cast<int>(statement)];
}

// Columns 0 to 7 match those of NewestPatchWithChecksum, so ReadPatchInfo reads either one; there
// is no column 8, and hasChecksumColumn keeps QueryPatchInfo from asking for it. The ORDER BY
// sorts the rows of both tables together, so the first row is the newest wherever it is stored:
// with times 300 in patches and 500 in deleted_patches, the row of 500 comes first. Deletions are
// not filtered, so that row can have filesize -1.
const char kNewestPatchWithoutChecksum[] =
    "SELECT backuptime, mtime, ctime, filesize, compressedsize, hash, patchsize, attribs FROM files, patches\n"
    "WHERE filename= ?1 AND file_id=files.rowid\nUNION ALL\n"
    "SELECT backuptime, mtime, ctime, filesize, compressedsize, hash, patchsize, attribs FROM files, deleted_patches\n"
    "WHERE filename= ?1 AND file_id=files.rowid\nORDER BY backuptime DESC";

FolderNameRange::FolderNameRange(const wxString& folder) : lower(folder)
{
    if (!lower.EndsWith(wxS("\\")))
        lower += L'\\';
    upper = lower;
    // Only the last character changes, from 0x5C to 0x5D, so both bounds have the same length. A
    // query's ?3 is that length, with the backslash counted.
    upper.Last() = wxUniChar(lower.Last().GetValue() + 1);
}
