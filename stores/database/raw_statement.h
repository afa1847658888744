// A prepared statement bound and stepped through SQLite's own calls, for
// a loop that runs one statement millions of times (the manifest import)
// or reads a great many rows (a folder's files), where the wrapper's checks
// and copies cost as much as the statement itself.
// Text and blobs are bound without a copy: they must stay valid until the
// statement has run. Errors raise the wrapper's exception, as every other
// statement's do.
//
// Thread-safety: belongs to the thread using the connection.
#pragma once

#include <wx/longlong.h>
#include <wx/wxsqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// The connection object of a store with such a loop: the wrapper's
// connection, its SQLite handle at hand.
class HandleDatabase : public wxSQLite3Database {
public:
    // Null when closed: the wrapper's own look-up fails on a closed one.
    sqlite3* GetHandle() { return IsOpen() ? static_cast<sqlite3*>(GetDatabaseHandle()) : nullptr; }
};

class RawStatement {
public:
    // Throws wxSQLite3Exception, also when the database is not open.
    RawStatement(HandleDatabase& database, const char* sql);
    ~RawStatement();
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    // The wrapper's forms, so that one binder serves both kinds.
    void Bind(int index, wxLongLong value);
    void Bind(int index, const unsigned char* blob, int length);
    void BindText(int index, const char* text, std::size_t length);

    // Runs the statement to its end and makes it ready for new values.
    void Execute();
    // Steps to the next row of a query; false after the last.
    bool NextRow();
    // The current row's values; a text is valid until the next step.
    std::int64_t GetInt64(int column) const;
    std::string_view GetText(int column) const;

private:
    void Check(int result);

    sqlite3* database;
    sqlite3_stmt* statement = nullptr;
};
