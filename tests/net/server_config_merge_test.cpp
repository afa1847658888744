// The merge of a server configuration into conf.dat.
#include "net/api/download_key_file.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/state_keys.h"
#include "stores/config/configuration_store.h"
#include "stores/config/server_configuration_merge.h"
#include "stores/database/database_file.h"
#include "tests/net/net_fixture.h"

#include <filesystem>

namespace {

// Identifies the server's set; the local set in the failed copy test has a different guid.
const char guid[] = "0a0b0c0d-0000-0000-0000-000000000001";

// Each test builds a server database with MakeSource, merges it, then reads the local
// configuration back with Scalar.
class ServerConfigMergeTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // Creates the local configuration that the merge writes to, once the base class has done
        // its set-up.
        ConfigurationStore::Create(nullptr, false);
    }

    // A server configuration in encoding with one set forced by selection
    // and one folder item, and the statements given.
    wxString MakeSource(const char* encoding, const std::vector<wxString>& statements = {})
    {
        const wxString path = L"C:\\server.dat";
        // Closed when the function returns, so the merge doesn't meet a connection still open
        // here.
        wxSQLite3Database database;
        OpenDatabaseFile(database, path);
        // Must come before the tables are created: SQLite fixes a database's encoding at that
        // point and ignores a later change.
        database.ExecuteUpdate(wxString::Format("PRAGMA encoding='%s'", encoding));
        ConfigurationStore::Create(&database, false);
        // The rowid is fixed at 5 because the folder item refers to it through set_id, and the
        // tests look for it or collide with it.
        database.ExecuteUpdate(wxString::Format("INSERT INTO sets (rowid, guid, name, force_selection, selected) "
                                                "VALUES (5, '%s', 'Docs', 1, 1)",
                                                guid));
        database.ExecuteUpdate("INSERT INTO fsitems (set_id, include, folder) VALUES (5, 1, 'C:\\docs')");
        // Run last, so that they can change the rows above, as the UPDATE of force_selection does.
        for (const wxString& statement : statements)
            database.ExecuteUpdate(statement);
        return path;
    }

    static int Scalar(const char* sql)
    {
        wxSQLite3Database conf;
        // A new connection for each query reads what the merge left in the file.
        OpenDatabaseFile(conf, GetConfigFilePath(0));
        return conf.ExecuteScalar(sql);
    }
};

TEST_F(ServerConfigMergeTest, AUtf16ConfigurationIsConvertedAndItsForcedSetInsertedWhole)
{
    const wxString source = MakeSource("UTF-16le");
    // Starts from false, so that true at the end can only come from the merge.
    SetSetScan(false);
    EXPECT_EQ(ApplyServerConfiguration(source, wxString(), false, DownloadKeyFile), MergeResult::Merged)
        << LogText();
    EXPECT_FALSE(std::filesystem::exists(root.Posix("server.dat_encoding")));
    // The set keeps its rowid of 5, so the folder item copied with set_id 5 still belongs to it.
    EXPECT_EQ(Scalar("SELECT rowid FROM sets WHERE name='Docs'"), 5);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM fsitems WHERE set_id=5 AND folder='C:\\docs'"), 1);
    EXPECT_TRUE(GetSetScan());
}

TEST_F(ServerConfigMergeTest, SetsTheServerDoesNotForceAskForNoNewScan)
{
    const wxString source = MakeSource("UTF-8", {L"UPDATE sets SET force_selection=0"});
    SetSetScan(false);
    EXPECT_EQ(ApplyServerConfiguration(source, wxString(), false, DownloadKeyFile), MergeResult::Merged)
        << LogText();
    // The same source without the force flag: the set is not copied, and the scan flag stays as it
    // was.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sets"), 0);
    EXPECT_FALSE(GetSetScan());
}

TEST_F(ServerConfigMergeTest, ANewerConfigurationVersionChangesNothing)
{
    const wxString source =
        MakeSource("UTF-8", {L"INSERT INTO params (name, value, forced) VALUES ('state.config_version', 2, 0)"});
    EXPECT_EQ(ApplyServerConfiguration(source, wxString(), false, DownloadKeyFile), MergeResult::UpgradeRequired);
    // The source holds a forced set, yet none of it arrives.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sets"), 0);
}

TEST_F(ServerConfigMergeTest, AFailedCopyStepFailsTheMergeAndAsksForAnotherDownload)
{
    // The server's set takes a rowid that a local set holds already.
    {
        // The block closes this connection before the merge starts.
        wxSQLite3Database conf;
        OpenDatabaseFile(conf, GetConfigFilePath(0));
        conf.ExecuteUpdate("INSERT INTO sets (rowid, guid, name) VALUES (5, 'local', 'Mine')");
    }
    const wxString source = MakeSource("UTF-8");
    // A valid time is set first, so that the invalid one afterwards shows that the failed merge
    // cleared it.
    SetConfigMTime(wxDateTime(1, wxDateTime::Jan, 2023));
    EXPECT_EQ(ApplyServerConfiguration(source, wxString(), false, DownloadKeyFile), MergeResult::CopyFailed);
    EXPECT_FALSE(GetConfigMTime().IsValid());
    EXPECT_NE(LogText().find("Error merging sets to target database"), std::string::npos);
    // Still one row: the server's set was not added beside the local one.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sets"), 1);
}

TEST_F(ServerConfigMergeTest, AKeyUrlOutsideHttpsOrTheKeyFolderIsRefused)
{
    // The file really exists, so the refusal of its path can't be put down to a missing file.
    root.WriteFile("etc/passwd-key", "not a key");
    // The first URL has the wrong scheme, the second is a local path outside the key folder.
    for (const wchar_t* url : {L"http://localhost/key", L"C:\\etc\\passwd-key"}) {
        const wxString source = MakeSource(
            "UTF-8", {wxString::Format(L"INSERT INTO params (name, value, forced) VALUES "
                                       L"('userinfo.encryption_key_url', '%s', 1)",
                                       url)});
        EXPECT_EQ(ApplyServerConfiguration(source, wxString(), true, DownloadKeyFile), MergeResult::KeyNotObtained)
            << url;
        // The next round builds its source at the same path, where a leftover row 5 would clash
        // with the new INSERT.
        std::filesystem::remove(root.Posix("server.dat"));
    }
    // The refused key file must also be left in place.
    EXPECT_TRUE(std::filesystem::exists(root.Posix("etc/passwd-key")));
}

} // namespace
