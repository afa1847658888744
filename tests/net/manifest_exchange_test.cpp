// The manifest exchange against the reference server: the servers' hash,
// their manifest text imported into a fresh manifest in both body forms
// and in pieces, and the error replies.
#include "net/protocol/protocol.h"
#include "net/reply_codes.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "tests/net/data_reference_server.h"

namespace {

// Two files: one live with two versions, one whose newest version records
// its deletion.
const char kMachineRecord[] = R"({"files": {
  "C:\\docs\\a.txt": [[1000, 900, 800, 12, -1, "0123456789abcdef0123456789abcdef01234567", 12, 32],
                      [1001, 950, 800, 16, 30, "89abcdef0123456789abcdef0123456789abcdef", 30, 33]],
  "C:\\docs\\gone.txt": [[1000, 900, 800, 5, -1, "fedcba9876543210fedcba9876543210fedcba98", 5, 32],
                         [1002, 990, 1, -1, 0, "da39a3ee5e6b4b0d3255bfef95601890afd80709", 0, 0]]},
 "user": {"key": "a|b"}, "hash": "1111111111111111111111111111111111111111", "last_backup": 1002})";

const char kExpectedRows[] =
    "patch|C:\\docs\\a.txt|1000|900|800|12|-1|0123456789ABCDEF0123456789ABCDEF01234567|12|32|\n"
    "patch|C:\\docs\\a.txt|1001|950|800|16|30|89ABCDEF0123456789ABCDEF0123456789ABCDEF|30|33|\n"
    "deleted|C:\\docs\\gone.txt|1000|900|800|5|-1|FEDCBA9876543210FEDCBA9876543210FEDCBA98|5|32|\n"
    "deleted|C:\\docs\\gone.txt|1002|990|1|-1|0|DA39A3EE5E6B4B0D3255BFEF95601890AFD80709|0|0|\n"
    "user|_hash|1111111111111111111111111111111111111111|\n"
    "user|key|a|b|\n";

class ManifestExchangeTest : public DataSessionTest {
protected:
    ManifestPtr FreshManifest(const std::string& name) const
    {
        return ManifestPtr(new SqliteManifest(L"C:\\" + wxString::FromUTF8(name), false));
    }
};

TEST_F(ManifestExchangeTest, TheServersManifestIsImportedInEveryBodyForm)
{
    struct Case {
        const char* data;
        int split;
        const char* command;
    } cases[] = {
        {R"({"version": "1.0.4.2", "chunk_size": 7})", 0, "\"manifest2\""},
        {R"({"version": "1.0.4.2", "chunk_size": 300})", 3, "\"manifest2\""},
        {R"({"protocol_version_reply": "ERROR:5 unknown\n"})", 0, "\"manifest\""},
        {R"({"protocol_version_reply": "ERROR:5 unknown\n"})", 2, "\"manifest\""},
    };
    server->Write(MachineRecordName(), kMachineRecord);
    int number = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.data);
        server->Write("data.json", test.data);
        server->Command("split " + std::to_string(test.split));
        ServerConnection connection;
        ManifestPtr manifest = FreshManifest("manifest-" + std::to_string(++number) + ".dat");
        SyncQueue<PipeMessageBase> events;
        ASSERT_EQ(connection.GetManifest(userName, password, machineId, *manifest, &events), ResultCode::Ok);
        const std::string rows = ManifestRows(*manifest);
        EXPECT_NE(rows.find(kExpectedRows), std::string::npos) << rows;
        server->Count("LINE");
        EXPECT_NE(server->Output().find(test.command), std::string::npos);
        // The older form announces its length; the chunked form has none.
        std::unique_ptr<PipeMessageBase> event = events.Pop();
        EXPECT_EQ(event != nullptr, std::string(test.command) == "\"manifest\"");
    }
    // The servers' record sums equal the client's own.
    EXPECT_EQ(LogText().find("Incorrect file record checksum"), std::string::npos);
}

TEST_F(ManifestExchangeTest, TheHashAndTheSpaceUsedComeInPieces)
{
    server->Write(MachineRecordName(), kMachineRecord);
    server->Command("split 3");
    ServerConnection connection;
    wxString hash = L"stale";
    ASSERT_EQ(connection.GetManifestHash(userName, machineId, hash, password), ResultCode::Ok);
    EXPECT_EQ(hash, L"1111111111111111111111111111111111111111");
    std::int64_t used = 0;
    ASSERT_EQ(connection.GetSpaceUsed(userName, password, machineId, &used), ResultCode::Ok);
    EXPECT_EQ(used, 4096);
    // A machine the servers do not hold yet has the default hash.
    ASSERT_EQ(connection.GetManifestHash(userName, L"machine-2", hash, password), ResultCode::Ok);
    EXPECT_EQ(hash, L"0000000000000000000000000000000000000000");
    EXPECT_EQ(server->Count("LINE"), 4); // one protocol_version, three requests
}

TEST_F(ManifestExchangeTest, ErrorRepliesEndTheRequestAndDropTheConnection)
{
    server->Write("data.json", R"({"refuse": {"manifest_hash2": "error:13 no such machine",
                                             "manifest2": "error:10 over quota"}})");
    ServerConnection connection;
    wxString hash;
    EXPECT_EQ(connection.GetManifestHash(userName, machineId, hash, password), ResultCode::MachineNotFound);
    EXPECT_TRUE(hash.empty());
    ManifestPtr manifest = FreshManifest("manifest.dat");
    EXPECT_EQ(connection.GetManifest(userName, password, machineId, *manifest, nullptr), ResultCode::QuotaExceeded);
    // Each failure dropped the connection: two protocol_version exchanges.
    EXPECT_EQ(server->Count("LINE"), 4);
    EXPECT_EQ(connection.GetManifestHash(userName, machineId, hash, BytesOf("wrong")), ResultCode::InvalidPassword);
}

} // namespace
