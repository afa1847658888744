// A large manifest filled by plain SQLite for the benches of the
// extension's queries: one version a file, names given by the bench.
//
// Thread-safety: used by the bench's main thread.
#pragma once

// The wrapper's header first: it names some of sqlite3.h's macros itself.
#include <wx/wxsqlite3.h>

#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <string>

inline void CheckSqlite(int result, sqlite3* database)
{
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(database));
}

// Adds count files named nameOf(0..count-1) to the manifest at path, whose
// tables exist; file i gets versionsOf(i) versions a day apart.
inline void FillManifest(const std::string& path, int count, const std::function<std::string(int)>& nameOf,
                         const std::function<int(int)>& versionsOf = [](int) { return 1; })
{
    constexpr sqlite3_int64 kFirstBackup = 1500000000;
    sqlite3* database = nullptr;
    CheckSqlite(sqlite3_open(path.c_str(), &database), database);
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* patch = nullptr;
    CheckSqlite(sqlite3_prepare_v2(database, "INSERT INTO files (filename, checksum) VALUES (?,0)", -1, &file, nullptr),
                database);
    CheckSqlite(sqlite3_prepare_v2(database, "INSERT INTO patches VALUES (?,?,?,1,?,-1,zeroblob(20),100,32)", -1,
                                   &patch, nullptr),
                database);
    CheckSqlite(sqlite3_exec(database, "begin", nullptr, nullptr, nullptr), database);
    for (int index = 0; index < count; ++index) {
        const std::string name = nameOf(index);
        sqlite3_reset(file);
        sqlite3_bind_text(file, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        CheckSqlite(sqlite3_step(file), database);
        const sqlite3_int64 id = sqlite3_last_insert_rowid(database);
        for (int version = 0; version < versionsOf(index); ++version) {
            sqlite3_reset(patch);
            sqlite3_bind_int64(patch, 1, id);
            sqlite3_bind_int64(patch, 2, kFirstBackup + version * 86400);
            sqlite3_bind_int64(patch, 3, kFirstBackup + version * 86400 - 60);
            sqlite3_bind_int64(patch, 4, 100 + version);
            CheckSqlite(sqlite3_step(patch), database);
        }
    }
    CheckSqlite(sqlite3_exec(database, "commit", nullptr, nullptr, nullptr), database);
    sqlite3_finalize(file);
    sqlite3_finalize(patch);
    sqlite3_close(database);
}
