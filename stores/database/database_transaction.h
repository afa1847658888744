// The transaction guard of every store write: "begin transaction" on
// construction, "commit transaction" on Commit, and "rollback transaction"
// when the guard goes away uncommitted (an exception or an early return).
//
// Thread-safety: belongs to the thread using the database object.
#pragma once

#include <wx/wxsqlite3.h>

class DatabaseTransaction {
public:
    // Throws wxSQLite3Exception when the transaction cannot begin.
    explicit DatabaseTransaction(wxSQLite3Database& database);
    // Rolls back unless committed; a failing rollback is ignored, as the
    // error that led here is the one reported.
    ~DatabaseTransaction();
    DatabaseTransaction(const DatabaseTransaction&) = delete;
    DatabaseTransaction& operator=(const DatabaseTransaction&) = delete;

    // Throws wxSQLite3Exception; the guard then still rolls back.
    void Commit();

private:
    wxSQLite3Database& database;
    bool open = true;
};
