// The service's main road as real processes: the service host logged in to
// the loopback reference server as "ann" with the default key, the
// change-tracking daemon, and a pipe client that starts backups and
// restores and reads their events. What the server keeps of every path is
// read from its machine record, and a failed test prints the server's
// output beside the log.
//
// LoggedInServiceTest is the machine without a selection; BackupServiceTest
// adds a backup set over C:\data, and BackupMachineTest
// (backup_machine_fixture.h) selects C:\tree in the file system.
#pragma once

#include "client/restore/restore_request.h"
#include "runtime/settings/user_info.h"
#include "service/filter/filter_device.h"
#include "stores/config/configuration_store.h"
#include "stores/manifest/manifest_files.h"
#include "stores/restores/restores_db.h"
#include "stores/state/state_database.h"
#include "tests/net/tls_peers.h"
#include "tests/stores/backup_set_fixture.h"
#include "tests/system/backup_start.h"
#include "tests/system/service_fixture.h"

#include <wx/wxsqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>

// What a pipe client saw of one backup run.
struct BackupOutcome {
    std::vector<int> events; // plain event codes from 0 to 1
    std::int32_t result = -1;
    bool ended = false;    // event 1 came
    std::int64_t sent = 0; // bytes the send progress reported
};

// One version of a path as the server keeps it.
struct ServerVersion {
    std::int64_t backupTime = 0;
    std::int64_t mtime = 0;
    std::int64_t size = 0;
    // The bytes of the patch that made this version (the whole file's for
    // a full copy).
    std::int64_t patchSize = 0;
};

// What a test expects of a tree: per relative path the bytes and the
// modification time in seconds, or "->target" for a symbolic link.
struct TreeEntry {
    std::string contents;
    std::int64_t mtime = 0;
    bool operator==(const TreeEntry&) const = default;
};
using FileTree = std::map<std::string, TreeEntry>;

// The entries in which two trees differ, one a line; empty when none.
inline std::string TreeDifferences(const FileTree& found, const FileTree& expected)
{
    std::string differences;
    const auto describe = [](const FileTree& tree, const std::string& name) {
        const auto entry = tree.find(name);
        if (entry == tree.end())
            return std::string("none");
        const std::string& bytes = entry->second.contents;
        return std::to_string(bytes.size()) + " bytes" + (bytes.size() <= 8 ? " \"" + bytes + "\"" : "") +
               ", mtime " + std::to_string(entry->second.mtime);
    };
    std::set<std::string> names;
    for (const FileTree* tree : {&found, &expected})
        for (const auto& entry : *tree)
            names.insert(entry.first);
    for (const std::string& name : names)
        if (!found.count(name) || !expected.count(name) || !(found.at(name) == expected.at(name)))
            differences += name + ": found " + describe(found, name) + ", expected " + describe(expected, name) + "\n";
    return differences;
}

// The tree below folder as it is on disk; links are not followed.
inline FileTree ReadTree(const std::string& folder)
{
    FileTree tree;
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

class LoggedInServiceTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // The service's own files as installed: the certificates for
        // everyone to read, the client's key for root alone.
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
        // Uploads at full speed: no cap (1 Mbit/s by default), whether or
        // not a user counts as active.
        wxRegKey options(GetSettingsRegistryPath() + L"\\options");
        ASSERT_TRUE(options.SetValue(L"speedcap", L"-1"));
        server->Write("accounts.json", "{\"accounts\": [{\"user\": \"" +
                                           std::string(GetQualifiedUsername().utf8_str()) +
                                           "\", \"password\": \"secret\"}]}");
    }

    void TearDown() override
    {
        client.reset();
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            WaitProgram(daemon, daemonErrors);
        }
        if (HasFailure() && server)
            std::printf("server:\n%s\n", server->Output().c_str());
        server.reset();
        ServiceTest::TearDown();
    }

    // Starts the change-tracking daemon and waits until its device opens.
    void StartFilterDaemon()
    {
        daemon = StartProgram("vantorfilter", {}, &daemonErrors);
        ASSERT_GT(daemon, 0);
        for (int waited = 0; waited < 6000 && !CanOpenFilterDevice(); ++waited) {
            ASSERT_EQ(waitpid(daemon, nullptr, WNOHANG), 0) << "the change-tracking daemon ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(CanOpenFilterDevice());
    }

    // The change-tracking daemon, the service and a client of its pipe.
    void StartAll()
    {
        ASSERT_NO_FATAL_FAILURE(StartFilterDaemon());
        StartService();
        client = Connect();
        ASSERT_TRUE(client);
    }

    // Starts a backup and follows it to its end.
    BackupOutcome RunBackup(const ServiceClient& from) const
    {
        // A start while the last run still ends (or the scheduler's run
        // begins) is dropped, and sent again.
        StartBackupWhenIdle(from, [this] { return Log(); });
        BackupOutcome outcome;
        FollowBackup(from, outcome, [](int) { return false; });
        EXPECT_TRUE(WaitForRunEnd());
        return outcome;
    }

    // Runs a backup through client: its result, -1000 when it did not end;
    // codes gets its plain events from 0 to 1 without progress and file
    // events.
    std::int32_t Backup(std::vector<int>* codes = nullptr) const
    {
        const BackupOutcome outcome = RunBackup(*client);
        if (codes)
            std::copy_if(outcome.events.begin(), outcome.events.end(), std::back_inserter(*codes),
                         [](int code) { return !IsProgress(PipeMessageCode(code)); });
        return outcome.ended ? outcome.result : -1000;
    }

    // A run logs its end, then gives up the backup lock and sends event 1;
    // a follower that stopped before event 1 waits here for the end.
    bool WaitForRunEnd() const
    {
        for (int waited = 0; waited < 6000; ++waited) {
            const std::string log = Log();
            const size_t finished = log.rfind("Finished backup with code");
            const size_t started = log.rfind("Starting backup:");
            if (finished != std::string::npos && (started == std::string::npos || finished > started))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Reads the run's events into outcome until event 1, or until stopHere
    // is true for an event's code (that event is recorded).
    template <typename StopHere>
    static void FollowBackup(const ServiceClient& from, BackupOutcome& outcome, StopHere stopHere)
    {
        while (std::unique_ptr<PipeMessageBase> message = from.Read()) {
            if (message->kind != PipeMessageKind::Plain)
                continue;
            const auto& event = static_cast<const PipeMessage&>(*message);
            const int code = int(event.code);
            if (code == int(PipeMessageCode::BackupStart) && !outcome.events.empty())
                continue;
            if (outcome.events.empty() && code != int(PipeMessageCode::BackupStart))
                continue;
            outcome.events.push_back(code);
            if (event.code == PipeMessageCode::SendProgress)
                outcome.sent += event.value64;
            if (event.code == PipeMessageCode::BackupStop) {
                outcome.result = event.value;
                outcome.ended = true;
                return;
            }
            if (stopHere(code))
                return;
        }
    }

    // The events up to the end event: its value, -1000 when none came;
    // codes gets them without progress and file events.
    std::int32_t ReadRun(PipeMessageCode end, std::vector<int>* codes = nullptr) const
    {
        return ReadRun(*client, end, codes);
    }
    static std::int32_t ReadRun(const ServiceClient& from, PipeMessageCode end, std::vector<int>* codes = nullptr)
    {
        while (std::unique_ptr<PipeMessageBase> message = from.Read()) {
            if (message->kind != PipeMessageKind::Plain)
                continue;
            const PipeMessage& event = static_cast<const PipeMessage&>(*message);
            if (codes && !IsProgress(event.code))
                codes->push_back(int(event.code));
            if (event.code == end)
                return event.value;
        }
        return -1000;
    }

    static bool IsProgress(PipeMessageCode code)
    {
        static const std::set<PipeMessageCode> progress = {
            PipeMessageCode::PreparingFile, PipeMessageCode::PreparingFileDone, PipeMessageCode::SendingFile,
            PipeMessageCode::SendingFileDone, PipeMessageCode::PrepareProgress, PipeMessageCode::SendProgress,
            PipeMessageCode::PreparedSize, PipeMessageCode::PatchSize, PipeMessageCode::NetworkState,
            PipeMessageCode::RestoringFile, PipeMessageCode::RestoringFileDone, PipeMessageCode::RestoreProgress};
        return progress.count(code) != 0;
    }

    // Builds a request as the calling thread's user for the paths' versions
    // at backupTime (0: the newest), into target (ending with "\"), as the
    // configuration utility writes it, announces it and reads the run to
    // its end. The restore id (-1: none stored) and the result.
    static std::pair<std::int64_t, std::int32_t> Restore(const ServiceClient& from, const wxArrayString& paths,
                                                         std::int64_t backupTime, const wxString& sourcePrefix,
                                                         const wxString& target)
    {
        const std::int64_t id = BuildRestoreRequest({.paths = paths, .backupTime = backupTime,
                                                     .sourcePrefix = sourcePrefix, .targetFolder = target});
        if (id < 0)
            return {id, -1};
        EXPECT_TRUE(from.Send(PipeMessage(PipeMessageCode::RestoreStart, id)));
        EXPECT_NE(ReadRun(from, PipeMessageCode::RestoreStop), -1000);
        std::int32_t result = -1;
        EXPECT_TRUE(RestoresDb().GetRestoreStatus(id, result));
        return {id, result};
    }

    // The newest backup time of the client's manifest; 0 when none.
    static std::int64_t NewestBackupTime()
    {
        const ManifestPtr manifest = OpenManifest(wxString(), true);
        std::vector<std::int64_t> times;
        if (!manifest || !manifest->GetBackupTimes(times) || times.empty())
            return 0;
        return times.back();
    }

    // Every version the server keeps of each path, oldest first.
    std::map<std::string, std::vector<ServerVersion>> ServerVersions() const
    {
        server->Command("sync versions " + std::to_string(++versionReads));
        const std::string script =
            "import glob, json, sys\n"
            "for name in glob.glob(sys.argv[1] + '/machines/*/*/machine.json'):\n"
            "    for path, versions in json.load(open(name, encoding='utf-8'))['files'].items():\n"
            "        for v in versions:\n"
            "            print('%s\\t%d\\t%d\\t%d\\t%d' % (path, v[0], v[1], v[3], v[6]))\n";
        root.WriteFile("server-versions.py", script);
        const std::string command =
            "python3 " + root.Posix("server-versions.py") + " " + root.Posix("server-state");
        std::map<std::string, std::vector<ServerVersion>> versions;
        FILE* output = popen(command.c_str(), "r");
        if (!output)
            return versions;
        char line[4096];
        while (std::fgets(line, sizeof line, output)) {
            char* fields[5] = {line};
            for (int field = 1; field < 5 && fields[field - 1]; ++field) {
                fields[field] = std::strchr(fields[field - 1], '\t');
                if (fields[field])
                    *fields[field]++ = '\0';
            }
            if (!fields[4])
                continue;
            versions[fields[0]].push_back(
                {std::strtoll(fields[1], nullptr, 10), std::strtoll(fields[2], nullptr, 10),
                 std::strtoll(fields[3], nullptr, 10), std::strtoll(fields[4], nullptr, 10)});
        }
        EXPECT_EQ(pclose(output), 0);
        return versions;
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

    // Every file below source is below restored with the same bytes and
    // modification time, and nothing else is.
    void ExpectSameTree(const std::string& source, const std::string& restored) const
    {
        EXPECT_EQ(TreeDifferences(ReadTree(root.Posix(restored)), ReadTree(root.Posix(source))), "");
    }

    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<ServiceClient> client;
    pid_t daemon = -1;
    int daemonErrors = -1;

private:
    mutable int versionReads = 0;
};

// A backup set "Data" over C:\data, for the user.
class BackupServiceTest : public LoggedInServiceTest {
protected:
    // In the fixture's scope only: the benchmarks have a Tree of their own.
    using Tree = FileTree;

    void SetUp() override
    {
        LoggedInServiceTest::SetUp();
        root.WriteFile("data/.keep", "");
        ASSERT_TRUE(AddBackupSet(L"4f3c1a52-9d0e-4b7a-8c61-2e5d7f90ab13", L"Data", kData));
    }

    using LoggedInServiceTest::Restore;

    // Restores C:\data as it was at backupTime (0: the newest) into
    // C:\<target>: the request's result.
    std::int32_t Restore(std::int64_t backupTime, const std::string& target) const
    {
        const auto [id, result] = Restore(*client, wxArrayString(1, &kData), backupTime, kData + L"\\",
                                          L"C:\\" + wxString::FromUTF8(target) + L"\\");
        EXPECT_GT(id, 0);
        return result;
    }

    const wxString kData = L"C:\\data";
};
