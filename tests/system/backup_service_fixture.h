// The service's main road as real processes: the service host, the
// change-tracking daemon and the loopback reference server on a test
// machine, an account "ann" on that server, a backup set over C:\data,
// and a pipe client that starts backups and restores and reads their
// events. A failed test prints the server's output beside the log.
#pragma once

#include "client/restore/restore_request.h"
#include "net/reply_codes.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/user_info.h"
#include "stores/config/configuration_store.h"
#include "stores/manifest/manifest_files.h"
#include "stores/restores/restores_db.h"
#include "stores/state/state_database.h"
#include "tests/net/api_reference_server.h"
#include "tests/net/tls_peers.h"
#include "tests/system/service_fixture.h"

#include <wx/wxsqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>

// What a test expects of a tree: per relative path the bytes and the
// modification time in seconds, or "->target" for a symbolic link.
struct TreeEntry {
    std::string contents;
    std::int64_t mtime = 0;
    bool operator==(const TreeEntry&) const = default;
};
using Tree = std::map<std::string, TreeEntry>;

// The entries in which two trees differ, one a line; empty when none.
inline std::string TreeDifferences(const Tree& found, const Tree& expected)
{
    std::string differences;
    const auto describe = [](const Tree& tree, const std::string& name) {
        const auto entry = tree.find(name);
        if (entry == tree.end())
            return std::string("none");
        const std::string& bytes = entry->second.contents;
        return std::to_string(bytes.size()) + " bytes" + (bytes.size() <= 8 ? " \"" + bytes + "\"" : "") +
               ", mtime " + std::to_string(entry->second.mtime);
    };
    std::set<std::string> names;
    for (const Tree* tree : {&found, &expected})
        for (const auto& entry : *tree)
            names.insert(entry.first);
    for (const std::string& name : names)
        if (!found.count(name) || !expected.count(name) || !(found.at(name) == expected.at(name)))
            differences += name + ": found " + describe(found, name) + ", expected " + describe(expected, name) + "\n";
    return differences;
}

// The tree below folder as it is on disk; links are not followed.
inline Tree ReadTree(const std::string& folder)
{
    Tree tree;
    if (!std::filesystem::exists(folder))
        return tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string relative = item.path().lexically_relative(folder).string();
        struct stat facts {};
        lstat(item.path().c_str(), &facts);
        if (S_ISLNK(facts.st_mode)) {
            tree[relative] = {"->" + std::filesystem::read_symlink(item.path()).string(), 0};
        } else if (S_ISREG(facts.st_mode)) {
            std::ifstream file(item.path(), std::ios::binary);
            tree[relative] = {std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
                              std::int64_t(facts.st_mtime)};
        }
    }
    return tree;
}

class BackupServiceTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        const tls_peers::Certificates& files = tls_peers::Certificates::Get();
        for (const auto& [name, mode] : {std::pair("ca.pem", 0644), {"client.pem", 0644}, {"client.key", 0600}}) {
            root.WriteFile(std::string("etc/vantor/") + name, files.Read(name));
            ASSERT_EQ(chmod(root.Posix(std::string("etc/vantor/") + name).c_str(), mode_t(mode)), 0);
        }
        server = std::make_unique<ReferenceServer>(root);
        ASSERT_TRUE(PrepareStateDb());
        ASSERT_TRUE(SetUsername(L"ann"));
        ASSERT_TRUE(SetPassword(L"secret"));
        ASSERT_TRUE(SetEncryptionType(0));
        // Uploads at loopback speed rather than the built-in cap.
        wxRegKey options(GetSettingsRegistryPath() + L"\\options");
        ASSERT_TRUE(options.SetValue(L"speedcap", L"-1"));
        server->Write("accounts.json", "{\"accounts\": [{\"user\": \"" + std::string(GetQualifiedUsername().utf8_str()) +
                                           "\", \"password\": \"secret\"}]}");
        root.WriteFile("data/.keep", "");
        ConfigurationStore configuration;
        ASSERT_TRUE(configuration.IsLoaded());
        BackupSet set;
        set.guid = L"4f3c1a52-9d0e-4b7a-8c61-2e5d7f90ab13";
        set.name = L"Data";
        set.selected = true;
        set.user = true;
        set.folders.SetPathState(L"C:\\data", 7);
        configuration.GetSets().sets.push_back(set);
        ASSERT_TRUE(configuration.Save());
    }

    void TearDown() override
    {
        client.reset();
        if (HasFailure() && server)
            std::printf("server:\n%s\n", server->Output().c_str());
        ServiceTest::TearDown();
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            WaitProgram(daemon, daemonErrors);
        }
        server.reset();
    }

    // The change-tracking daemon, the service and a client of its pipe.
    void StartAll()
    {
        daemon = StartProgram("vantorfilter", {}, &daemonErrors);
        ASSERT_GT(daemon, 0);
        StartService();
        client = Connect();
        ASSERT_TRUE(client);
    }

    // Runs a backup through the pipe: its result; codes gets the plain
    // events of the run from 0 to 1, without progress and file events.
    std::int32_t Backup(std::vector<int>* codes = nullptr)
    {
        EXPECT_TRUE(client->Send(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0))));
        return ReadRun(PipeMessageCode::BackupStop, codes);
    }

    // The events up to the end event: its value, -1000 when none came.
    std::int32_t ReadRun(PipeMessageCode end, std::vector<int>* codes = nullptr) const
    {
        static const std::set<PipeMessageCode> progress = {
            PipeMessageCode::PreparingFile, PipeMessageCode::PreparingFileDone, PipeMessageCode::SendingFile,
            PipeMessageCode::SendingFileDone, PipeMessageCode::PrepareProgress, PipeMessageCode::SendProgress,
            PipeMessageCode::PreparedSize, PipeMessageCode::PatchSize, PipeMessageCode::NetworkState,
            PipeMessageCode::RestoringFile, PipeMessageCode::RestoringFileDone, PipeMessageCode::RestoreProgress};
        while (std::unique_ptr<PipeMessageBase> message = client->Read()) {
            if (message->kind != PipeMessageKind::Plain)
                continue;
            const PipeMessage& event = static_cast<const PipeMessage&>(*message);
            if (codes && !progress.count(event.code))
                codes->push_back(int(event.code));
            if (event.code == end)
                return event.value;
        }
        return -1000;
    }

    // Restores C:\data as it was at backupTime (0: the newest) into
    // C:\<target>, through a request as the configuration utility writes
    // it: the request's result.
    std::int32_t Restore(std::int64_t backupTime, const std::string& target)
    {
        const std::int64_t restoreId =
            BuildRestoreRequest(wxString(), wxArrayString(1, &kData), backupTime, kData + L"\\",
                                L"C:\\" + wxString::FromUTF8(target) + L"\\", false, wxString(), wxString(),
                                wxString(), nullptr, false);
        EXPECT_GT(restoreId, 0);
        EXPECT_TRUE(client->Send(PipeMessage(PipeMessageCode::RestoreStart, std::int32_t(0))));
        EXPECT_NE(ReadRun(PipeMessageCode::RestoreStop), -1000);
        std::int32_t result = -1;
        EXPECT_TRUE(RestoresDb().GetRestoreStatus(restoreId, result));
        return result;
    }

    // The newest backup time the manifest holds.
    static std::int64_t NewestBackupTime()
    {
        ManifestPtr manifest = OpenManifest(wxString(), true);
        if (!manifest)
            return -1;
        wxSQLite3ResultSet row = manifest->GetDatabase().ExecuteQuery("SELECT max(backuptime) FROM patches");
        return row.NextRow() ? std::int64_t(row.GetInt64(0).GetValue()) : -1;
    }

    // The manifest hashes of the client and of the server.
    std::pair<std::string, std::string> ManifestHashes() const
    {
        ManifestPtr manifest = OpenManifest(wxString(), true);
        std::string clientHash = manifest ? std::string(manifest->GetManifestHash().utf8_str()) : "";
        std::string serverHash;
        const std::regex hash("\"hash\": \"([0-9a-f]+)\"");
        for (const auto& item : std::filesystem::recursive_directory_iterator(root.Posix("server-state/machines"))) {
            if (item.path().filename() != "machine.json")
                continue;
            std::ifstream file(item.path());
            const std::string record((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            std::smatch match;
            if (std::regex_search(record, match, hash))
                serverHash = match[1];
        }
        return {clientHash, serverHash};
    }

    // The result and file count of the newest history row.
    static std::pair<std::int32_t, std::int64_t> LastHistoryRow()
    {
        wxSQLite3Database database;
        OpenStateDb(database);
        wxSQLite3ResultSet row =
            database.ExecuteQuery("SELECT result, files FROM history ORDER BY backup_id DESC LIMIT 1");
        return row.NextRow() ? std::pair(row.GetInt(0), std::int64_t(row.GetInt64(1).GetValue()))
                             : std::pair(-1000, std::int64_t(-1));
    }

    const wxString kData = L"C:\\data";
    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<ServiceClient> client;
    pid_t daemon = -1;
    int daemonErrors = -1;
};
