// A machine that backs up for real: the service (service_fixture.h) logged
// in to the loopback reference server with the default key, the
// change-tracking daemon running, and C:\tree selected in the file system.
// Backups are started and followed over the pipe, restores are requested
// through the client library and worked off by the service, and what the
// server keeps of every path is read from its machine record.
#pragma once

#include "client/restore/restore_request.h"
#include "runtime/settings/user_info.h"
#include "service/filter/filter_device.h"
#include "stores/config/configuration_store.h"
#include "stores/manifest/manifest_files.h"
#include "stores/restores/restores_db.h"
#include "tests/net/tls_peers.h"
#include "tests/system/service_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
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
};

class BackupMachineTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // No snapshot: the run's snapshot step is not part of the service.
        SetOption(L"openfile", 0);
        // Uploads at full speed: no cap (1 Mbit/s by default), whether or
        // not a user counts as active.
        wxRegKey options(GetSettingsRegistryPath() + L"\\options");
        ASSERT_TRUE(options.SetValue(L"speedcap", L"-1"));
        SetOption(L"quibfactor", 100);
        // The service's own files: once the service has given the Config
        // folder to the administrators' group, a file there that everyone
        // may read is no longer trusted.
        const tls_peers::Certificates& files = tls_peers::Certificates::Get();
        for (const char* name : {"ca.pem", "client.pem", "client.key"}) {
            root.WriteFile(std::string("etc/vantor/") + name, files.Read(name));
            ASSERT_EQ(chmod(root.Posix(std::string("etc/vantor/") + name).c_str(), 0600), 0);
        }
        server = std::make_unique<ReferenceServer>(root);
        ASSERT_TRUE(SetUsername(L"ann"));
        ASSERT_TRUE(SetPassword(L"secret"));
        ASSERT_TRUE(SetEncryptionType(0));
        server->Write("accounts.json", "{\"accounts\": [{\"user\": \"" +
                                           std::string(GetQualifiedUsername().utf8_str()) +
                                           "\", \"password\": \"secret\"}]}");
        std::filesystem::create_directories(root.Posix("tree"));
        ConfigurationStore configuration;
        ASSERT_TRUE(configuration.Load());
        configuration.GetFilesystem().SetPathState(L"C:\\tree", 7);
        ASSERT_TRUE(configuration.Save());
        ASSERT_NO_FATAL_FAILURE(StartFilterDaemon());
    }

    void TearDown() override
    {
        if (filterDaemon > 0) {
            kill(filterDaemon, SIGTERM);
            WaitProgram(filterDaemon, filterErrors);
        }
        if (HasFailure() && server)
            std::printf("server:\n%s\n", server->Output().c_str());
        server.reset();
        ServiceTest::TearDown();
    }

    // Starts a backup and follows it to its end.
    BackupOutcome RunBackup(const ServiceClient& client) const
    {
        client.Send(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0)));
        BackupOutcome outcome;
        FollowBackup(client, outcome, [](int) { return false; });
        EXPECT_TRUE(WaitForRunEnd());
        return outcome;
    }

    // A run sends event 1 just before it gives up the backup lock, and a
    // start command before that is dropped; it logs its end after.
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
    static void FollowBackup(const ServiceClient& client, BackupOutcome& outcome, StopHere stopHere)
    {
        while (std::unique_ptr<PipeMessageBase> message = client.Read()) {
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

    // Builds a request as the calling thread's user for the paths' versions
    // at backupTime, into target (ending with "\"), announces it and waits
    // for its end. The restore id (-1: none stored) and the result.
    std::pair<std::int64_t, std::int32_t> Restore(const ServiceClient& client, const wxArrayString& paths,
                                                  std::int64_t backupTime, const wxString& sourcePrefix,
                                                  const wxString& target) const
    {
        const std::int64_t id = BuildRestoreRequest(wxString(), paths, backupTime, sourcePrefix, target, false,
                                                    wxString(), wxString(), wxString(), nullptr, false);
        if (id < 0)
            return {id, -1};
        return {id, WaitForRestore(client, id)};
    }

    // Announces the stored request and waits (up to 60 s) for its end.
    static std::int32_t WaitForRestore(const ServiceClient& client, std::int64_t id)
    {
        client.Send(PipeMessage(PipeMessageCode::RestoreStart));
        RestoresDb restores;
        std::int32_t result = -3;
        for (int waited = 0; waited < 6000; ++waited) {
            if (restores.GetRestoreStatus(id, result))
                return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "restore " << id << " did not end";
        return result;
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
            "            print('%s\\t%d\\t%d\\t%d' % (path, v[0], v[1], v[3]))\n";
        root.WriteFile("server-versions.py", script);
        const std::string command =
            "python3 " + root.Posix("server-versions.py") + " " + root.Posix("server-state");
        std::map<std::string, std::vector<ServerVersion>> versions;
        FILE* output = popen(command.c_str(), "r");
        if (!output)
            return versions;
        char line[4096];
        while (std::fgets(line, sizeof line, output)) {
            char* fields[4] = {line};
            for (int field = 1; field < 4 && fields[field - 1]; ++field) {
                fields[field] = std::strchr(fields[field - 1], '\t');
                if (fields[field])
                    *fields[field]++ = '\0';
            }
            if (!fields[3])
                continue;
            versions[fields[0]].push_back(
                {std::strtoll(fields[1], nullptr, 10), std::strtoll(fields[2], nullptr, 10),
                 std::strtoll(fields[3], nullptr, 10)});
        }
        EXPECT_EQ(pclose(output), 0);
        return versions;
    }

    // The regular files below a folder of the machine (relative names) with
    // their bytes.
    std::map<std::string, std::string> TreeFiles(const std::string& folder) const
    {
        std::map<std::string, std::string> files;
        const std::string base = root.Posix(folder);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
            const std::string name = entry.path().string().substr(base.size() + 1);
            if (entry.is_regular_file() && !entry.is_symlink())
                files[name] = root.ReadFile(folder + "/" + name);
        }
        return files;
    }

    static std::int64_t ModificationTime(const std::string& path)
    {
        struct stat status {};
        return lstat(path.c_str(), &status) == 0 ? std::int64_t(status.st_mtime) : -1;
    }

    // Every file below source is below restored with the same bytes and
    // modification time, and nothing else is.
    void ExpectSameTree(const std::string& source, const std::string& restored) const
    {
        const std::map<std::string, std::string> expected = TreeFiles(source);
        const std::map<std::string, std::string> actual = TreeFiles(restored);
        EXPECT_EQ(actual.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            const auto found = actual.find(name);
            if (found == actual.end()) {
                ADD_FAILURE() << name << " was not restored";
                continue;
            }
            EXPECT_TRUE(found->second == bytes) << name << " differs";
            EXPECT_EQ(ModificationTime(root.Posix(restored + "/" + name)),
                      ModificationTime(root.Posix(source + "/" + name)))
                << name;
        }
    }

    std::unique_ptr<ReferenceServer> server;

private:
    void StartFilterDaemon()
    {
        filterDaemon = StartProgram("vantorfilter", {}, &filterErrors);
        ASSERT_GT(filterDaemon, 0);
        for (int waited = 0; waited < 6000 && !CanOpenFilterDevice(); ++waited) {
            ASSERT_EQ(waitpid(filterDaemon, nullptr, WNOHANG), 0) << "the change-tracking daemon ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(CanOpenFilterDevice());
    }

    pid_t filterDaemon = -1;
    int filterErrors = -1;
    mutable int versionReads = 0;
};
