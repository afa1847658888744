#include "stores/database/database_transaction.h"

DatabaseTransaction::DatabaseTransaction(wxSQLite3Database& database) : database(database)
{
    database.ExecuteUpdate("begin transaction");
}

DatabaseTransaction::~DatabaseTransaction()
{
    if (!open)
        return;
    try {
        database.ExecuteUpdate("rollback transaction");
    } catch (const wxSQLite3Exception&) {
        // SQLite may already have rolled back on its own (a failed commit, I/O error).
    }
}

void DatabaseTransaction::Commit()
{
    database.ExecuteUpdate("commit transaction");
    open = false;
}
