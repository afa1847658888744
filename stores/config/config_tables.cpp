/*
 * Holds the known tables with their columns as select lists, and recognises a column by splitting
 * the same lists, so a new column needs an entry here and a higher count.
 */
#include "stores/config/config_tables.h"

#include <wx/tokenzr.h>

const ConfigTable kConfigTables[6] = {
    {"sets", "rowid, guid, name, user, selected, excluded, force_rules, force_selection", 8},
    {"fsitems", "rowid, set_id, include, folder", 4},
    {"rules", "id, set_id, include, type, operator, extensions, size, start_date, end_date, and_op_group", 10},
    {"exclusions", "rowid, file", 2},
    {"filesystem", "rowid, state, folder", 3},
    {"params", "name, value, forced", 3},
};

bool IsKnownConfigColumn(const wxString& table, const wxString& column)
{
    // The sets of the layout without guids were keyed by an id column.
    if (table == wxS("sets") && column == wxS("id"))
        return true;
    for (const ConfigTable& known : kConfigTables) {
        if (table != known.name)
            continue;
        // Comma and space both separate, and wxTOKEN_STRTOK drops the empty tokens between them.
        wxStringTokenizer columns(known.columns, wxS(", "), wxTOKEN_STRTOK);
        while (columns.HasMoreTokens()) {
            if (columns.GetNextToken() == column)
                return true;
        }
    }
    return false;
}
