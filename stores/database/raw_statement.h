// A prepared statement bound and stepped through SQLite's own calls, for
// a loop that runs one statement millions of times (the manifest import),
// where the wrapper's checks and copies cost as much as the insert itself.
// Text and blobs are bound without a copy: they must stay valid until the
// statement has run. Errors raise the wrapper's exception, as every other
// statement's do.
//
// Thread-safety: belongs to the thread using the connection.
#pragma once

#include <wx/longlong.h>
#include <wx/wxsqlite3.h>

#include <cstddef>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// The connection object of a store with such a loop: the wrapper's
// connection, its SQLite handle at hand.
class HandleDatabase : public wxSQLite3Database {
public:
    sqlite3* GetHandle() { return static_cast<sqlite3*>(GetDatabaseHandle()); }
};

class RawStatement {
public:
    // REQUIRES: the database is open. Throws wxSQLite3Exception.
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
    // The next row of a query; false at its end.
    bool Step();
    // A text column of the row as SQLite holds it (UTF-8), with no
    // conversion: valid until the next Step.
    std::string_view Text(int column);

private:
    void Check(int result);

    sqlite3* database;
    sqlite3_stmt* statement = nullptr;
};
