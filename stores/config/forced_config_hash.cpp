/*
 * Computes one SHA-1 text over the forced part of the configuration: first the name and text of
 * each parameter that ListParams yields and GetParam finds, then the guid and both force flags of
 * each forced set. Everything goes into a single buffer, so the order of the entries affects the
 * result.
 */
#include "stores/config/config_params.h"

#include "runtime/log/log.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/sha1_hex.h"

namespace {

void AppendUtf8(ByteBuffer& input, const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    input.AppendData(bytes.data(), bytes.length());
}

} // namespace

wxString ComputeForcedConfigHash()
{
    ConfigDb conf;
    ByteBuffer input;
    wxArrayString names;
    conf.ListParams(names, true);
    for (const wxString& name : names) {
        wxString text;
        bool forced = false;
        int type = kConfigParamText;
        if (conf.GetParam(name, nullptr, nullptr, &text, forced, type)) {
            AppendUtf8(input, name);
            AppendUtf8(input, text);
        }
    }
    try {
        // Sorting by guid makes the checksum independent of the row order. A set that forces only
        // its rules adds its guid, then 1, then 0.
        wxSQLite3ResultSet rows = conf.GetDatabase().ExecuteQuery(
            "SELECT guid, force_rules, force_selection FROM sets WHERE force_rules=1 OR force_selection=1 "
            "ORDER BY guid");
        while (rows.NextRow()) {
            AppendUtf8(input, rows.GetString(0));
            AppendUtf8(input, rows.GetInt(1) != 0 ? wxS("1") : wxS("0"));
            AppendUtf8(input, rows.GetInt(2) != 0 ? wxS("1") : wxS("0"));
        }
    } catch (const wxSQLite3Exception& error) {
        // The checksum then covers what was read; a mismatch only makes the
        // servers send the configuration again.
        LogError("Failed to read the forced sets for the configuration checksum: %s", error.GetMessage());
    }
    return ComputeSha1Hex(input);
}
