/*
 * Tests what a crash leaves behind: a dump file, log lines, an error message and an exit code. The
 * crash happens in crash_program, a separate process, since it ends the process it occurs in. The
 * tests then read the dump and the log from the folders that SetUp installs.
 */
#include "runtime/crash/crash_dump.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/support/programs.h"

namespace {

class CrashDumpTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
    }
};

TEST_F(CrashDumpTest, DumpPathNamesProgramAndVersion)
{
    EXPECT_EQ(FormatCrashDumpPath("backup"), L"C:\\var\\lib\\vantor\\vantorbackup-" + FormatProductVersion(L'_') + ".dmp");
}

TEST_F(CrashDumpTest, CrashWritesDumpLogsAndExitsWithOne)
{
    const ProgramResult result = RunProgram("crash_program");
    EXPECT_TRUE(result.exited);
    // The crash has to end in an ordinary exit with code 1, not in death by a signal.
    EXPECT_EQ(result.exitCode, 1);

    const std::string dumpName = "vantorbackup-" + FormatProductVersion(L'_').ToStdString() + ".dmp";
    const std::string dump = root.ReadFile("var/lib/vantor/" + dumpName);
    // Stops the test here if the dump is too short, as the next check reads its first eight bytes.
    ASSERT_GE(dump.size(), 8u);
    EXPECT_EQ(dump.substr(0, 8), "CRSHDMP1");

    const std::string dumpPath = "C:\\var\\lib\\vantor\\" + dumpName;
    const std::string log = root.ReadFile("var/lib/vantor/vantor.log");
    EXPECT_NE(log.find("about to crash"), std::string::npos);
    EXPECT_NE(log.find("crash_program: Error: Saved minidump file to " + dumpPath + "\r\n"), std::string::npos) << log;
    EXPECT_NE(result.errorOutput.find("Unhandled Exception: "), std::string::npos);
    EXPECT_NE(result.errorOutput.find(dumpPath), std::string::npos) << result.errorOutput;
}

TEST_F(CrashDumpTest, MissingFolderIsLoggedWithoutMessage)
{
    const ProgramResult result = RunProgram("crash_program", {"missing-folder"});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
    const std::string log = root.ReadFile("var/lib/vantor/vantor.log");
    // Error 3 is the Windows code for a path not found. The exit code stays 1 even without a dump.
    EXPECT_NE(log.find("Error: Failed to create minidump file C:\\var\\lib\\vantor\\missing\\crash.dmp, error 3\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(result.errorOutput.find("Unhandled Exception"), std::string::npos) << result.errorOutput;
}

} // namespace
