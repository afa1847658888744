// The use of a prepared statement that a store keeps for many calls: reset
// before it is bound, and reset again when the user is done with it, also
// after an error, so that no half-read query keeps the file's read lock
// from other connections.
//
// Thread-safety: belongs to the thread using the connection.
#pragma once

#include <wx/wxsqlite3.h>

class StatementUse {
public:
    explicit StatementUse(wxSQLite3Statement& statement) : statement(statement) { statement.Reset(); }
    ~StatementUse()
    {
        try {
            statement.Reset();
        } catch (const wxSQLite3Exception&) {
            // The error already surfaced where the statement ran.
        }
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    wxSQLite3Statement& statement;
};
