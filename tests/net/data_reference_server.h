// The data side of the loopback reference server for the session tests:
// the reference server's fixture with its account using 4096 bytes, the
// machine id the sessions name, the servers' record of a machine, and a
// dump of a manifest's rows to compare with the servers' copy.
#pragma once

#include "runtime/settings/user_info.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/sha1_hex.h"
#include "stores/manifest/sqlite_manifest.h"
#include "tests/net/api_reference_server.h"

#include <string>

// Every row of the manifest's four tables, one line each, in a fixed order.
inline std::string ManifestRows(SqliteManifest& manifest)
{
    static const char* const queries[] = {
        "SELECT 'file', filename, checksum FROM files ORDER BY filename",
        "SELECT 'patch', f.filename, p.backuptime, p.mtime, p.ctime, p.filesize, p.compressedsize, hex(p.hash), "
        "p.patchsize, p.attribs FROM patches p JOIN files f ON f.rowid = p.file_id ORDER BY 2, 3",
        "SELECT 'deleted', f.filename, p.backuptime, p.mtime, p.ctime, p.filesize, p.compressedsize, hex(p.hash), "
        "p.patchsize, p.attribs FROM deleted_patches p JOIN files f ON f.rowid = p.file_id ORDER BY 2, 3",
        "SELECT 'user', key, value FROM user ORDER BY key",
    };
    std::string rows;
    for (const char* query : queries) {
        wxSQLite3ResultSet result = manifest.GetDatabase().ExecuteQuery(query);
        while (result.NextRow()) {
            for (int column = 0; column < result.GetColumnCount(); ++column)
                rows += std::string(result.GetAsString(column).utf8_str()) + "|";
            rows += "\n";
        }
    }
    return rows;
}

// The servers' record of a machine (tests/server/machine_store.py).
inline std::string MachineRecordOf(const wxString& userName, const wxString& machineId)
{
    return "machines/" + std::string(ComputeSha1HexOfText(userName).utf8_str()) + "/" +
           std::string(machineId.utf8_str()) + "/machine.json";
}

class DataSessionTest : public ReferenceServerTest {
protected:
    void SetUp() override
    {
        ReferenceServerTest::SetUp();
        if (HasFatalFailure())
            return;
        // Only now: the partner id comes from the branding module, which the
        // first test of a process loads in its SetUp.
        userName = QualifyUsername(L"ann");
        WriteAccountFor(userName, "\"used\": 4096");
    }

    std::string MachineRecordName() const { return MachineRecordOf(userName, machineId); }

    wxString userName;
    const ByteBuffer password = BytesOf("secret");
    const wxString machineId = L"machine-1";
};
