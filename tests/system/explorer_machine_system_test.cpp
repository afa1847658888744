// The file manager on a machine made as the install and the main job make
// it: the programs installed into a folder of their own ("install_settings"
// writing the system keys as "cmake --install" runs it), a backup set over
// a folder configured and backed up by the main job's driver (main_job)
// against the reference server. Then the real vantorexplorer registers the
// extension, draws overlays and builds the menu of a backed-up folder's
// files, shows its window on that folder without a box, and lets an
// administrator browse the versions while an ordinary user is told why the
// backup folder is empty.
#include "runtime/branding/branding_library.h"
#include "runtime/pipe/pipe_client_administrator.h"
#include "tests/support/programs.h"
#include "tests/support/test_sources.h"
#include "tests/system/backup_service_fixture.h"

#include <grp.h>
#include <sstream>

namespace {

using namespace std::chrono_literals;

const std::string kNamespaceRoot =
    "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{06BB419F-1FB6-48FE-B1BC-57E9FFFD8B74}";

class ExplorerMachineSystemTest : public LoggedInServiceTest {
protected:
    void SetUp() override
    {
        LoggedInServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        // The programs as installed: one folder every user reaches.
        std::vector<std::string> files = ServiceHostFiles;
        files.insert(files.end(), FileManagerFiles.begin(), FileManagerFiles.end());
        files.push_back("install_settings");
        files.push_back("main_job");
        programs = CopyProgramsForAnotherUser(root.Posix("programs"), files);
        serviceProgram = programs + "/vantorbackup";
        root.WriteFile("tree/one", "backed up");
        root.WriteFile("tree/two", "backed up too");
        ASSERT_NO_FATAL_FAILURE(StartAll());
        ASSERT_EQ(RunProgram(programs + "/main_job", {"configure", root.Posix("tree")}).exitCode, 0);
        ASSERT_EQ(RunProgram(programs + "/main_job", {"backup"}).exitCode, 0) << Log();
    }

    void Install() const
    {
        ASSERT_EQ(RunProgram(programs + "/install_settings", {programs}).exitCode, 0);
    }

    // The file manager's output as root, or as nobody with the
    // administrators' group or with no group.
    std::string Explorer(const std::string& arguments, int user = Root) const
    {
        std::string prefix;
        if (user != Root) {
            std::string groups = "--clear-groups";
            if (user == Administrator) {
                const struct group* administrators = getgrnam(GetAdministratorsGroupName().utf8_str());
                EXPECT_NE(administrators, nullptr) << "no group " << GetAdministratorsGroupName();
                groups = "--groups=" + std::to_string(administrators ? administrators->gr_gid : 0);
            }
            prefix = "/usr/bin/setpriv --reuid=65534 --regid=65534 " + groups + " ";
        }
        return CommandOutput(prefix + "'" + programs + "/vantorexplorer' " + arguments);
    }

    // The overlay named for each path, by the file manager's overlay lines.
    std::map<std::string, std::string> Overlays(const std::vector<std::string>& paths) const
    {
        std::string arguments;
        for (const std::string& path : paths)
            arguments += " '" + path + "'";
        std::map<std::string, std::string> claims;
        std::istringstream lines(Explorer("overlay" + arguments));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t tab = line.find('\t');
            if (tab != std::string::npos && line.starts_with("C:\\"))
                claims[line.substr(0, tab)] = line.substr(tab + 1);
        }
        return claims;
    }

    static constexpr int Root = 0;
    static constexpr int Administrator = 1;
    static constexpr int OrdinaryUser = 2;
    std::string programs;
};

TEST_F(ExplorerMachineSystemTest, RegistrationSaysWhatIsMissingUntilTheInstallMadeIt)
{
    const std::string refused = Explorer("register");
    EXPECT_NE(refused.find("DllRegisterServer: 0x80040201"), std::string::npos) << refused;
    EXPECT_NE(refused.find("Shell Extensions\\Approved, in which extensions are approved, is missing. Installing "
                           "the programs makes it."),
              std::string::npos)
        << refused;
    ASSERT_NO_FATAL_FAILURE(Install());
    EXPECT_EQ(Explorer("register"), "DllRegisterServer: 0x00000000\n");
}

TEST_F(ExplorerMachineSystemTest, ABackedUpFolderShowsItsOverlaysAndTheRestoreItem)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_EQ(Explorer("register"), "DllRegisterServer: 0x00000000\n");
    // Overlays are the user's choice in the configuration utility.
    SetOption(L"disableshelliconoverlays", 0);
    root.WriteFile("tree/two", "changed since");
    root.WriteFile("tree/new", "not yet backed up");

    const wxString prefix = GetProductPrefix();
    const std::map<std::string, std::string> expected = {{"C:\\tree\\one", prefix.utf8_string()},
                                                         {"C:\\tree\\two", prefix.utf8_string() + "2"},
                                                         {"C:\\tree\\new", prefix.utf8_string() + "3"}};
    // The change-tracking daemon records the change a moment later.
    std::map<std::string, std::string> claims;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    do
        claims = Overlays({"C:\\tree\\one", "C:\\tree\\two", "C:\\tree\\new"});
    while (claims != expected && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(claims, expected);

    const std::string menu = Explorer("menu 'C:\\tree\\one'");
    EXPECT_EQ(menu, "-\n0\t" + wxString(LoadBrandingText(1661)).utf8_string() + "\t" + prefix.utf8_string() +
                        "restore\t" + FormatBrandingText(1661, {"one", LoadBrandingText(1002)}).utf8_string() +
                        "\t-\n");
    EXPECT_EQ(Log().find("Failed to open ConfigurationStore"), std::string::npos) << Log();
}

// The window on the folder, as a user opens it: its lines go to the log,
// and no box shows before or after the extension attached.
TEST_F(ExplorerMachineSystemTest, TheWindowOnABackedUpFolderShowsNoBox)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_EQ(Explorer("register"), "DllRegisterServer: 0x00000000\n");
    SetOption(L"disableshelliconoverlays", 0);
    // The window opened on the folder's Linux path; once (within a bound)
    // the frame shows and the extension's line is in the log, every window
    // of the display with its name.
    root.WriteFile("show-window",
                   "'" + programs + "/vantorexplorer' '" + root.Posix("tree") + "' & shown=$!\n"
                   "tries=0\n"
                   "until xwininfo -root -tree | grep -q '\"tree\"' &&\n"
                   "      grep -q 'vantorexplorer: Attaching to explorer.exe' '" + root.Posix("var/lib/vantor/vantor.log") + "' ||\n"
                   "      [ $tries -ge 600 ]; do sleep 0.1; tries=$((tries + 1)); done\n"
                   "xwininfo -root -tree\n"
                   "kill $shown\n");
    const std::string windows = CommandOutput("'" + TestSourcePath("conf/run_under_xvfb.sh") + "' sh '" +
                                              root.Posix("show-window") + "' 2>&1");
    EXPECT_NE(windows.find("\"tree\": (\"vantorexplorer\""), std::string::npos) << windows;
    EXPECT_NE(Log().find("vantorexplorer: Attaching to explorer.exe"), std::string::npos) << Log();
    for (const char* box : {"Information\"", "Error\"", "Warning\"", "Alert\""})
        EXPECT_EQ(windows.find(box), std::string::npos) << windows;
    EXPECT_EQ(Log().find("assertion"), std::string::npos) << Log();
}

TEST_F(ExplorerMachineSystemTest, AnAdministratorBrowsesVersionsAndAnOrdinaryUserIsToldWhy)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_EQ(Explorer("register"), "DllRegisterServer: 0x00000000\n");
    const std::string versions = "list '" + kNamespaceRoot + "\\C:\\tree\\one'";
    const std::string administrator = Explorer(versions, Administrator);
    EXPECT_EQ(std::count(administrator.begin(), administrator.end(), '\n'), 1) << administrator;
    EXPECT_EQ(administrator.find("list: "), std::string::npos) << administrator;

    const std::string ordinary = Explorer("list '" + kNamespaceRoot + "'", OrdinaryUser);
    EXPECT_NE(ordinary.find("list: 0x80070005"), std::string::npos) << ordinary;
}

} // namespace
