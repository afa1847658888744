// Restores from the file manager's folder of backed-up files against the
// running service: after a real backup, the file manager's invoke command,
// run as another user, restores a changed file in place or to a file of
// that user's choice, and the service writes it as that user. A user who
// is no administrator is told so in a box and stores nothing.
#include "client/text/status_texts.h"
#include "runtime/pipe/pipe_client_administrator.h"
#include "runtime/results/result_codes.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/as_nobody.h"
#include "tests/support/programs.h"
#include "tests/system/backup_machine_fixture.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

const std::string kFile =
    "'::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{06BB419F-1FB6-48FE-B1BC-57E9FFFD8B74}\\C:\\tree\\one'";

class NamespaceRestoreSystemTest : public BackupMachineTest {
protected:
    void SetUp() override
    {
        BackupMachineTest::SetUp();
        // The tree is the other user's, who may write it back.
        root.WriteFile("tree/one", "backed up");
        for (const char* path : {"tree", "tree/one"})
            ASSERT_EQ(chown(root.Posix(path).c_str(), Nobody, Nobody), 0);
        ASSERT_TRUE(wxRegKey(L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved").Create());
        // The other user's file manager loads the extension that the
        // service registers from beside its host program at its start: the
        // service and the file manager run from one copy that user reaches.
        std::vector<std::string> files = ServiceHostFiles;
        files.insert(files.end(), FileManagerFiles.begin(), FileManagerFiles.end());
        const std::string hosts = CopyProgramsForAnotherUser(root.Posix("hosts"), files);
        serviceProgram = hosts + "/vantorbackup";
        ASSERT_EQ(RunProgram(hosts + "/vantorexplorer", {"register"}).exitCode, 0);
    }

    // The file manager's output for the arguments, run as nobody with the
    // administrators' group or with no group.
    std::string ExplorerAsNobody(bool administrator, const std::string& arguments) const
    {
        std::string groups = "--clear-groups";
        if (administrator) {
            const struct group* administrators = getgrnam(GetAdministratorsGroupName().utf8_str());
            EXPECT_NE(administrators, nullptr) << "no group " << GetAdministratorsGroupName();
            groups = "--groups=" + std::to_string(administrators ? administrators->gr_gid : 0);
        }
        return CommandOutput("/usr/bin/setpriv --reuid=65534 --regid=65534 " + groups + " '" +
                             root.Posix("hosts/vantorexplorer") + "' " + arguments);
    }

    std::string State(const std::string& query) const
    {
        return SqliteOutput(root.Posix("var/lib/vantor/state.dat"), query);
    }
};

TEST_F(NamespaceRestoreSystemTest, AnAdministratorRestoresInPlaceAndToAFileOfTheirOwn)
{
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);
    root.WriteFile("tree/one", "changed since");

    const std::string inPlace = ExplorerAsNobody(true, "invoke --answer=yes " + kFile + " 0");
    EXPECT_NE(inPlace.find("box 0x133 "), std::string::npos) << inPlace;
    EXPECT_NE(inPlace.find("InvokeCommand: 0x00000000"), std::string::npos) << inPlace;
    ASSERT_EQ(ReadRun(*client, PipeMessageCode::RestoreStop), 0) << Log();
    EXPECT_EQ(root.ReadFile("tree/one"), "backed up");

    std::filesystem::create_directories(root.Posix("theirs"));
    ASSERT_EQ(chown(root.Posix("theirs").c_str(), Nobody, Nobody), 0);
    const std::string elsewhere = ExplorerAsNobody(true, "invoke '--choose=C:\\theirs\\copy' " + kFile + " 3");
    EXPECT_NE(elsewhere.find("save "), std::string::npos) << elsewhere;
    ASSERT_EQ(ReadRun(*client, PipeMessageCode::RestoreStop), 0) << Log();
    EXPECT_EQ(root.ReadFile("theirs/copy"), "backed up");
    struct stat status {};
    ASSERT_EQ(lstat(root.Posix("theirs/copy").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, Nobody);
    EXPECT_EQ(State("SELECT target_path || ':' || overwrite FROM restore_files ORDER BY restore_id;"),
              "C:\\tree\\one:1\nC:\\theirs\\copy:1\n");
    EXPECT_EQ(StopService(), 0);
}

TEST_F(NamespaceRestoreSystemTest, AUserWhoIsNoAdministratorIsToldAndStoresNothing)
{
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);
    root.WriteFile("tree/one", "changed since");
    const std::string before = State("SELECT count(*) FROM restores;");

    const std::string output = ExplorerAsNobody(false, "invoke --answer=yes " + kFile + " 0");
    EXPECT_NE(output.find("box 0x10 "), std::string::npos) << output;
    EXPECT_NE(output.find(GetStatusText(ResultCode::PrivilegesMissing).utf8_string()), std::string::npos) << output;
    EXPECT_NE(output.find("InvokeCommand: 0x00000000"), std::string::npos) << output;
    EXPECT_EQ(State("SELECT count(*) FROM restores;"), before);
    EXPECT_EQ(root.ReadFile("tree/one"), "changed since");
    EXPECT_EQ(StopService(), 0);
}

} // namespace
