// The data side of the loopback reference server for the session tests: a
// test machine with the TLS context and the private temporary folder, the
// server with one account ("ann", password "secret"), the machine id the
// sessions name, and a dump of a manifest's rows to compare with the
// servers' copy.
#pragma once

#include "runtime/settings/user_info.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/sha1_hex.h"
#include "stores/manifest/sqlite_manifest.h"
#include "tests/net/api_reference_server.h"
#include "tests/net/net_fixture.h"

#include <cstdio>
#include <memory>
#include <string>

inline ByteBuffer BytesOf(const std::string& text)
{
    ByteBuffer buffer;
    buffer.AppendData(text.data(), text.size());
    return buffer;
}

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

class DataSessionTest : public TlsTest {
protected:
    void SetUp() override
    {
        TlsTest::SetUp();
        temp = std::make_unique<MachineTempFolder>(root);
        ASSERT_TRUE(temp->Ready());
        server = std::make_unique<ReferenceServer>(root);
        server->Write("accounts.json", "{\"accounts\": [{\"user\": \"" + std::string(userName.utf8_str()) +
                                           "\", \"password\": \"secret\", \"used\": 4096}]}");
    }

    void TearDown() override
    {
        if (HasFailure())
            std::printf("server:\n%s\nlog:\n%s\n", server->Output().c_str(), LogText().c_str());
        server.reset();
        temp.reset();
        TlsTest::TearDown();
    }

    // The servers' record of the machine (tests/server/machine_store.py).
    std::string MachineRecordName() const
    {
        return "machines/" + std::string(ComputeSha1HexOfText(userName).utf8_str()) + "/" +
               std::string(machineId.utf8_str()) + "/machine.json";
    }

    const wxString userName = QualifyUsername(L"ann");
    const ByteBuffer password = BytesOf("secret");
    const wxString machineId = L"machine-1";
    std::unique_ptr<MachineTempFolder> temp;
    std::unique_ptr<ReferenceServer> server;
};
