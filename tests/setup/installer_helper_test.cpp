// The installer helper as an installer uses it (tests/support/installer_helper.h):
// services against the stand-in of systemd's manager, where the unit files
// and the stand-in's record of calls are the oracle; processes killed by
// name; the machine's kind and volumes; the library's own dependencies.
#include "platform/services/systemd_manager.h"
#include "tests/support/as_nobody.h"
#include "tests/support/installer_helper.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/programs.h"
#include "tests/support/systemd_stand_in.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/syscall.h>

namespace {

using Calls = std::vector<std::string>;

// The texts below are compared with this one byte for byte, so a helper that edits a packaged unit
// in place, instead of adding a drop-in beside it, fails the drop-in test.
constexpr char kPackagedUnit[] = "[Unit]\nDescription=Backup\n[Service]\nExecStart=/usr/bin/true\n"
                                 "[Install]\nWantedBy=multi-user.target\n";

// Groups go first: once the effective user is no longer root, setgroups is refused. The -1
// arguments leave the real and saved user IDs as they are, so only the effective one changes. As
// raw system calls they act on the calling thread alone, where the C library's wrappers would
// change every thread of the process.
bool BecomeNobody()
{
    return syscall(SYS_setgroups, 0, nullptr) == 0 && syscall(SYS_setresuid, -1, Nobody, -1) == 0;
}

// A unit file's words of ExecStart as systemd reads them: quoted words,
// "\" escapes, "%%" and "$$".
std::vector<std::string> ExecStartWords(const std::string& unit)
{
    std::istringstream lines(unit);
    std::string value;
    for (std::string line; std::getline(lines, line);) {
        // "ExecStart=" is 10 characters long, so a bare assignment, which a drop-in uses to clear
        // the command, is passed over and the last line with a value wins.
        if (line.rfind("ExecStart=", 0) == 0 && line.size() > 10)
            value = line.substr(10);
    }
    std::vector<std::string> words;
    for (size_t at = 0; at < value.size();) {
        if (value[at] == ' ') {
            ++at;
            continue;
        }
        std::string word;
        const bool quoted = value[at] == '"';
        at += quoted ? 1 : 0;
        // A quoted word runs to the next bare quote, any other to the next space. An escape is
        // resolved by stepping over its first character: at \" the backslash is skipped and the
        // quote is appended below without this condition seeing it, so "a \"b\"" yields a "b".
        // Likewise %% yields one %, while a single % stays.
        while (at < value.size() && (quoted ? value[at] != '"' : value[at] != ' ')) {
            if (value[at] == '\\' && at + 1 < value.size())
                ++at;
            else if ((value[at] == '%' || value[at] == '$') && at + 1 < value.size() && value[at + 1] == value[at])
                ++at;
            word += value[at++];
        }
        // Steps over the closing quote, which the next round would otherwise take for the start of
        // another word. An empty pair of quotes still adds an empty word.
        at += quoted ? 1 : 0;
        words.push_back(word);
    }
    return words;
}

class InstallerHelperServices : public testing::Test {
protected:
    InstallerHelperServices()
    {
        std::filesystem::create_directories(root.Posix("etc/systemd/system"));
        root.WriteFile("lib/systemd/system/packaged.service", kPackagedUnit);
        standIn = std::make_unique<SystemdStandIn>(SystemdStandIn::Options{
            {root.Posix("etc/systemd/system"), root.Posix("lib/systemd/system")}, {}, 600000});
        // An EXPECT, since gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(standIn->Running());
    }

    // The link itself is asked about first, because exists() follows links: an enablement link
    // left behind after its unit was deleted would dangle and pass for absent.
    bool Exists(const std::string& below) const
    {
        std::error_code ignored;
        return std::filesystem::is_symlink(root.Posix(below), ignored) || std::filesystem::exists(root.Posix(below));
    }

    // Asks through a manager connection of its own, apart from the helper's. A failed query gives
    // an empty string, which equals none of the states the tests expect.
    std::string ActiveState(const std::string& unit) const
    {
        SystemdManager manager;
        UnitStatus status;
        return manager.GetUnitStatus(unit, status) ? status.activeState : "";
    }

    TestRoot root;
    std::unique_ptr<SystemdStandIn> standIn;
};

// Each row sets the unit's state first, so rows do not depend on one another, while the record of
// calls grows across them. A row therefore compares the count before and after: one more when a
// call is expected, unchanged when the unit is already in the wanted state or has no unit file.
TEST_F(InstallerHelperServices, StartAndStopReturnWithoutWaiting)
{
    struct Case {
        const char* name;
        const char* before; // the unit's state before the call
        int start;
        int result;
        const char* after;
        const char* recorded; // the manager's record of the call, if any
    } cases[] = {
        {"packaged", "inactive", 1, 1, "active", "StartUnit packaged.service replace"},
        {"packaged", "active", 1, 1, "active", nullptr},
        // The stand-in's unit takes its time to stop: the call has returned.
        {"packaged", "active", 0, 1, "deactivating", "StopUnit packaged.service replace"},
        {"packaged", "inactive", 0, 1, "inactive", nullptr},
        {"missing", "inactive", 1, 0, "inactive", nullptr},
        {"missing", "inactive", 0, 0, "inactive", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.before + " " + std::to_string(c.start));
        ASSERT_TRUE(standIn->SetActiveState(std::string(c.name) + ".service", c.before));
        // Taken after the state is set and before the helper runs, so that the difference is the
        // helper's doing alone.
        const size_t calls = standIn->Calls().size();
        EXPECT_EQ(CallInstallerHelper("ServiceStartStop", c.name, c.start), c.result);
        EXPECT_EQ(ActiveState(std::string(c.name) + ".service"), c.after);
        const Calls recorded = standIn->Calls();
        EXPECT_EQ(recorded.size(), calls + (c.recorded ? 1 : 0));
        // The size check above does not stop the test when it fails, so an empty record must not
        // reach back().
        if (c.recorded && !recorded.empty()) {
            EXPECT_EQ(recorded.back(), c.recorded);
        }
    }
}

TEST_F(InstallerHelperServices, OnlyRootChangesServices)
{
    ASSERT_TRUE(standIn->SetActiveState("packaged.service", "inactive"));
    // nobody loads a copy: the build folder may be closed to other users.
    const std::string library =
        CopyProgramsForAnotherUser(root.Posix("programs"), {SVCPREP_LIBRARY}) + "/libsvcprep.so";
    // Each of the three entry points has to report failure with 0. The state, the files and the
    // record checked afterwards show that nothing changed behind that answer.
    EXPECT_EQ(CallInstallerHelperIn(library, BecomeNobody, "ServiceStartStop", "packaged", 1), 0);
    EXPECT_EQ(CallInstallerHelperIn(library, BecomeNobody, "ServiceConfig", "fresh", "Fresh", "C:\\bin\\x", "", ""), 0);
    EXPECT_EQ(CallInstallerHelperIn(library, BecomeNobody, "ServiceDelete", "packaged"), 0);
    EXPECT_EQ(ActiveState("packaged.service"), "inactive");
    EXPECT_FALSE(Exists("etc/systemd/system/fresh.service"));
    EXPECT_FALSE(Exists("etc/systemd/system/packaged.service"));
    // The whole record is compared: starting and masking reach the manager and are refused there,
    // while creating the unit fails before any call to the manager.
    EXPECT_EQ(standIn->Calls(), (Calls{"refused StartUnit packaged.service replace", "refused MaskUnitFiles packaged.service"}));
}

TEST_F(InstallerHelperServices, AMissingServiceBecomesAnEnabledUnit)
{
    // The path holds a space, a % and a $, and the last argument holds quotes, so every kind of
    // escape that ExecStartWords undoes has to be written correctly. The drive path is expected
    // back in its Linux form below the root, the arguments unchanged.
    const std::string binary = "\"C:\\Program Files\\Back%up $HOME\\vantorbackup.exe\" /service \"a \\\"b\\\"\"";
    ASSERT_EQ(CallInstallerHelper("ServiceConfig", "fresh", "Fresh 100%", binary.c_str(), "", ""), 1);
    const std::string unit = root.ReadFile("etc/systemd/system/fresh.service");
    EXPECT_EQ(ExecStartWords(unit),
              (Calls{root.Posix("Program Files/Back%up $HOME/vantorbackup.exe"), "/service", "a \"b\""}));
    // Description expands % specifiers too, so "100%" has to be stored as "100%%".
    EXPECT_NE(unit.find("Description=Fresh 100%%\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Type=simple\n"), std::string::npos);
    // An empty account leaves the directive out altogether, rather than writing one with no value.
    EXPECT_EQ(unit.find("User="), std::string::npos);
    EXPECT_EQ(unit.find("Restart="), std::string::npos);
    EXPECT_NE(unit.find("[Install]\nWantedBy=multi-user.target\n"), std::string::npos);
    EXPECT_TRUE(Exists("etc/systemd/system/multi-user.target.wants/fresh.service"));
    // Order counts in this comparison: the unit is enabled first, then the manager reloads, once
    // each.
    EXPECT_EQ(standIn->Calls(), (Calls{"EnableUnitFiles fresh.service", "Reload"}));
    EXPECT_EQ(CallInstallerHelper("IsServiceDisabled", "fresh"), 0);

    // A line break would add directives: nothing is written.
    EXPECT_EQ(CallInstallerHelper("ServiceConfig", "evil", "x\nExecStartPre=/bin/sh", "C:\\bin\\x", "", ""), 0);
    // A carriage return in the account is refused just as the newline in the display name is.
    EXPECT_EQ(CallInstallerHelper("ServiceConfig", "evil", "x", "C:\\bin\\x", "a\rb", ""), 0);
    EXPECT_FALSE(Exists("etc/systemd/system/evil.service"));
}

TEST_F(InstallerHelperServices, AnExistingServiceGetsADropInOfTheGivenValues)
{
    ASSERT_EQ(CallInstallerHelper("ServiceConfig", "packaged", "", "C:\\opt\\backup\\host.exe /x", "backup", "secret"), 1);
    const std::string dropIn = "etc/systemd/system/packaged.service.d/svcprep.conf";
    // The bare ExecStart= clears the packaged command. Without it the drop-in would add a second
    // command, which systemd accepts only for oneshot services.
    EXPECT_EQ(root.ReadFile(dropIn), "[Service]\nExecStart=\nExecStart=\"" + root.Posix("opt/backup/host.exe") +
                                         "\" \"/x\"\nUser=backup\n");
    EXPECT_EQ(root.ReadFile("lib/systemd/system/packaged.service"), kPackagedUnit);
    // An account with an empty password; the values given before stay.
    ASSERT_EQ(CallInstallerHelper("ServiceConfig", "packaged", "Shown", "", "other", ""), 1);
    const std::string text = root.ReadFile(dropIn);
    EXPECT_NE(text.find("[Unit]\nDescription=Shown\n"), std::string::npos) << text;
    EXPECT_NE(text.find("User=other\n"), std::string::npos);
    EXPECT_NE(text.find("host.exe"), std::string::npos);
    // One reload for each change and no EnableUnitFiles: configuring a unit that already exists
    // leaves its enablement alone.
    EXPECT_EQ(standIn->Calls(), (Calls{"Reload", "Reload"}));
    // No password is written anywhere.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path())) {
        // ReadFile takes paths relative to the root, so the root's length and one slash are cut
        // off each entry's path.
        if (entry.is_regular_file()) {
            EXPECT_EQ(root.ReadFile(entry.path().string().substr(root.Path().size() + 1)).find("secret"),
                      std::string::npos)
                << entry.path();
        }
    }
}

TEST_F(InstallerHelperServices, DeletionRemovesOurUnitAndMasksAPackagedOne)
{
    ASSERT_EQ(CallInstallerHelper("ServiceConfig", "fresh", "Fresh", "C:\\bin\\x", "", ""), 1);
    // The unit exists by now, so this second call writes a drop-in; deletion then has both a unit
    // file and a drop-in folder to remove.
    ASSERT_EQ(CallInstallerHelper("ServiceConfig", "fresh", "", "C:\\bin\\y", "", ""), 1);
    ASSERT_TRUE(Exists("etc/systemd/system/fresh.service.d/svcprep.conf"));
    ASSERT_TRUE(standIn->SetActiveState("fresh.service", "active"));

    EXPECT_EQ(CallInstallerHelper("ServiceDelete", "fresh"), 1);
    EXPECT_FALSE(Exists("etc/systemd/system/fresh.service"));
    EXPECT_FALSE(Exists("etc/systemd/system/fresh.service.d"));
    EXPECT_FALSE(Exists("etc/systemd/system/multi-user.target.wants/fresh.service"));
    // It runs on until stopped, as on Windows.
    EXPECT_EQ(ActiveState("fresh.service"), "active");

    EXPECT_EQ(CallInstallerHelper("ServiceDelete", "packaged"), 1);
    // Reads the link's own target, as masking is exactly a link to /dev/null placed in etc under
    // the unit's name.
    EXPECT_EQ(std::filesystem::read_symlink(root.Posix("etc/systemd/system/packaged.service")), "/dev/null");
    EXPECT_EQ(CallInstallerHelper("ServiceDelete", "missing"), 0);
    EXPECT_EQ(standIn->Calls(), (Calls{"EnableUnitFiles fresh.service", "Reload", "Reload", "DisableUnitFiles fresh.service",
                                       "Reload", "MaskUnitFiles packaged.service", "Reload"}));
}

TEST_F(InstallerHelperServices, ADisabledServiceStartsOnDemandAgain)
{
    ASSERT_EQ(CallInstallerHelper("ServiceConfig", "fresh", "Fresh", "C:\\bin\\x", "", ""), 1);
    ASSERT_EQ(CallInstallerHelper("ServiceDelete", "packaged"), 1);
    struct Case {
        const char* name;
        // A service that does not exist counts as disabled, as does a masked one.
        int disabled;
    } cases[] = {{"missing", 1}, {"packaged", 1}, {"fresh", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CallInstallerHelper("IsServiceDisabled", c.name), c.disabled) << c.name;

    const size_t calls = standIn->Calls().size();
    EXPECT_EQ(CallInstallerHelper("DemandStartDisabledService", "fresh"), 1);
    EXPECT_EQ(CallInstallerHelper("DemandStartDisabledService", "missing"), 0);
    // Neither an enabled service, which succeeds, nor a missing one, which fails, costs a call to
    // the manager.
    EXPECT_EQ(standIn->Calls().size(), calls);
    EXPECT_EQ(CallInstallerHelper("DemandStartDisabledService", "packaged"), 1);
    EXPECT_FALSE(Exists("etc/systemd/system/packaged.service"));
    EXPECT_EQ(CallInstallerHelper("IsServiceDisabled", "packaged"), 0);
    EXPECT_TRUE(Exists("etc/systemd/system/multi-user.target.wants/fresh.service"));
}

// Copies of a small program under names of the test's choosing.
class InstallerHelperProcesses : public testing::Test {
protected:
    pid_t Start(const std::string& name)
    {
        const std::string path = root.Posix("bin/" + name);
        std::filesystem::create_directories(root.Posix("bin"));
        // A second start under the same name reuses the file: writing over a program that is
        // running would fail.
        std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::skip_existing);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("600"), nullptr};
        pid_t process = -1;
        EXPECT_EQ(posix_spawn(&process, path.c_str(), nullptr, nullptr, argv, environ), 0);
        started.push_back(process);
        return process;
    }

    // True when the process was killed; waits for its end.
    static bool Killed(pid_t process)
    {
        int status = 0;
        // Blocks until the process ends and reaps it, so its number must not be signalled
        // afterwards. An ordinary exit, or another signal, counts as not killed.
        return waitpid(process, &status, 0) == process && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    ~InstallerHelperProcesses() override
    {
        for (pid_t process : started) {
            if (kill(process, SIGKILL) == 0)
                waitpid(process, nullptr, 0);
        }
    }

    TestRoot root;
    std::vector<pid_t> started;
};

TEST_F(InstallerHelperProcesses, KillsEveryCopyOfTheProgramAndNothingElse)
{
    const pid_t first = Start("svcprep-target");
    const pid_t second = Start("svcprep-target");
    const pid_t other = Start("svcprep-other");
    // posix_spawn returns once the copies run their program.
    EXPECT_EQ(CallInstallerHelper("KillProcess", "SVCPREP-TARGET.EXE"), 1);
    EXPECT_TRUE(Killed(first));
    EXPECT_TRUE(Killed(second));
    // Both targets are reaped and their numbers may be given to other processes, so only the one
    // still running is left for the destructor to kill.
    started.clear();
    started.push_back(other);
    // With WNOHANG, 0 means that the child exists and has not ended.
    EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0);
    // With no copy left the answer is 0, so the 1 above stood for a program found.
    EXPECT_EQ(CallInstallerHelper("KillProcess", "svcprep-target.exe"), 0);
    EXPECT_EQ(CallInstallerHelper("KillProcess", ""), 0);
}

TEST(InstallerHelper, AnswersForTheMachine)
{
    TestRoot root;
    EXPECT_EQ(CallInstallerHelper("IsWindowsClient"), 1);
    EXPECT_EQ(CallInstallerHelper("NTFSVolumeExists"), 1);
    // A machine whose drives (C:, and Z: mapped onto it) are a memory file
    // system.
    const std::string path = root.Path();
    const auto onTmpfsOnly = [&] {
        if (!EnterOwnMountNamespace() || mount("tmpfs", path.c_str(), "tmpfs", 0, nullptr) != 0)
            return false;
        // The new file system hides whatever the root held, so the folder and the drive map are
        // made after the mount. The unnamed stream closes at the end of its statement, so the map
        // is complete before the helper reads it.
        std::filesystem::create_directories(path + "/etc");
        std::ofstream(path + "/etc/drivemap") << "Z: " << path << "\n";
        return true;
    };
    EXPECT_EQ(CallInstallerHelperAfter(onTmpfsOnly, "NTFSVolumeExists"), 0);
}

TEST(InstallerHelper, LinksNoToolkit)
{
    // The dynamic section names only the libraries linked directly, not those they load in turn.
    FILE* output = popen("readelf -d " SVCPREP_LIBRARY, "r");
    ASSERT_NE(output, nullptr);
    std::string needed;
    char line[512];
    while (fgets(line, sizeof line, output))
        needed += line;
    EXPECT_EQ(pclose(output), 0);
    // Also guards the two checks below, which would pass on empty output.
    EXPECT_NE(needed.find("libsystemd"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libwx"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libgtk"), std::string::npos) << needed;
}

} // namespace
