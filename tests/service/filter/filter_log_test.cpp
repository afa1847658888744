/*
 * Checks a pass over the filter driver's log: the driver is moved to a new log name, the old log
 * and any leftovers are read into the change journal and then deleted, and the result tells
 * whether changes may have been lost. Most tests write lines through the simulated driver, run one
 * pass and compare its result, the journal and the messages. Others run ProcessFilterLog, which
 * adds recovery of the file states and answers waiting requests. The last two start the handler
 * thread itself with no driver present.
 */
#include "runtime/settings/state_keys.h"
#include "runtime/results/result_codes.h"
#include "service/filter/filter_device.h"
#include "service/filter/filter_handler.h"
#include "service/filter/filter_log_rotation.h"
#include "stores/changes/filter_op_type.h"
#include "tests/service/filter/filter_fixture.h"

#include <filesystem>
#include <memory>

#include <wx/utils.h>

namespace {

// Adds a running driver that already has its log, so that each test begins with the state between
// two passes.
class FilterLogTest : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        driver = std::make_unique<FilterDeviceSimulator>();
        // The first rotation hands the driver its log.
        std::int64_t blind = -1;
        // The first pass has no old log to read and just gives the driver the plain name. Later
        // passes move it on to names with a number at the end.
        ASSERT_EQ(RotateAndParseFilterLog(blind), 0);
        ASSERT_EQ(driver->CurrentLog(), GetDataFilePath(4));
    }

    // Has the driver log the lines, then runs one pass that rotates the log and reads them. The
    // blind time starts at -1 for each pass and is handed out on request.
    std::int32_t Pass(const std::vector<std::wstring>& lines, std::int64_t* blindOut = nullptr)
    {
        driver->Play(lines);
        std::int64_t blind = -1;
        const std::int32_t result = RotateAndParseFilterLog(blind);
        if (blindOut)
            *blindOut = blind;
        return result;
    }

    // The host path of a log; an empty suffix means the plain name.
    std::string LogPosix(const std::string& suffix) const { return root.Posix("var/lib/vantor/filter_raw.log" + suffix); }

    // Held by pointer because it can be built only after the base class has set up the machine.
    std::unique_ptr<FilterDeviceSimulator> driver;
};

TEST_F(FilterLogTest, StartupFirstIsBlindAndRecoveredSinceItsTime)
{
    std::int64_t blind = 0;
    // A STARTUP with no SHUTDOWN before it means that changes may have gone unseen, so the pass is
    // blind from the time of that line, 1000.
    EXPECT_EQ(Pass({Control(1000, L"STARTUP|Zet|00000000"), Line(2000, L"a.txt", L"WRITE|00000000-00001000/00000200")},
                   &blind),
              FilterPassResult::DriverBlind);
    EXPECT_EQ(blind, 1000);
    EXPECT_NE(log.Text().find("Filter blind from fresh install or improper shutdown"), std::string::npos);
    // The log was read all the same, and deleted.
    EXPECT_EQ(JournalRows(), (std::vector<JournalRow>{{DevicePathOf(L"a.txt"), 2000, OpWrite, 4096, 4608}}));
    EXPECT_FALSE(std::filesystem::exists(LogPosix("")));

    // A whole pass recovers the file states since that time.
    ASSERT_TRUE(SetSetScan(false));
    driver->Play({Control(3000, L"STARTUP|Zet|00000000")});
    EXPECT_EQ(ProcessFilterLog(true, nullptr), FilterPassResult::DriverBlind);
    EXPECT_NE(log.Text().find("Filter went blind, performing recovery steps."), std::string::npos);
    EXPECT_NE(log.Text().find("Recovering file states based on blind timestamp 3000"), std::string::npos);
    EXPECT_TRUE(GetSetScan());
    FilterHandlerState& state = GetFilterHandlerState();
    std::int32_t answered = 0;
    // SetUp answered this request with 0; the pass has replaced that answer with its own result.
    EXPECT_TRUE(WaitForFilterPass(LatestFilterPassRequest(), answered));
    EXPECT_EQ(answered, FilterPassResult::DriverBlind);
    // Recovery has ended by the time ProcessFilterLog returns, so both events are at rest again.
    EXPECT_TRUE(state.recoveryDone.IsSet());
    EXPECT_FALSE(state.recoveryRunning.IsSet());
}

TEST_F(FilterLogTest, ControlLines)
{
    struct Case {
        std::vector<std::wstring> lines;
        std::int32_t result;
        std::string logged;
    };
    // A STARTUP after a SHUTDOWN is not blind, and one that lacks its last field is reported as
    // invalid instead. For a SHUTDOWN with a first code other than 0 the second decides: C0000189
    // gives a warning and result 0, while 00000000 or no second code makes the pass fail. An empty
    // text means that no message is checked.
    const Case cases[] = {
        {{Control(1, L"SHUTDOWN|Zet|00000000|00000000"), Control(2, L"STARTUP|Zet|00000000")}, 0, ""},
        {{Control(1, L"STARTUP|Zet")}, 0, "Invalid filter log line: 1|STARTUP|Zet"},
        {{Control(1, L"SHUTDOWN|Zet|00000004|C0000189")}, 0,
         "Filter warning (from previous shutdown): 0x00000004, 0xc0000189"},
        {{Control(1, L"SHUTDOWN|Zet|00000004|00000000")}, FilterPassResult::DriverError,
         "Filter error (from previous shutdown): 0x00000004, 0x00000000"},
        {{Control(1, L"SHUTDOWN|Zet|00000001")}, FilterPassResult::DriverError,
         "Filter error (from previous shutdown): 0x00000001\n"},
        {{Control(1, L"ERROR|Zet|00000001|00000002")}, 0, "Error message in filter log: 0x00000001, 0x00000002."},
        {{Control(1, L"ERROR|Zet|00000001")}, 0, "Invalid filter log error message: 1|ERROR|Zet|00000001"},
        {{Control(1, L"HELLO|Zet|00000001")}, 0, ""},
        {{L"x|STARTUP|Zet|0"}, 0, "Invalid filter log line: x|STARTUP|Zet|0"},
    };
    for (const Case& c : cases) {
        // The capture grows over the whole test, so each case looks only at the text added after
        // this point.
        const size_t before = log.Text().size();
        EXPECT_EQ(Pass(c.lines), c.result) << c.logged;
        const std::string logged = log.Text().substr(before);
        if (!c.logged.empty()) {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        }
        // No case may be taken for a blind driver, whatever else it reports.
        EXPECT_EQ(logged.find("blind"), std::string::npos) << logged;
    }
    EXPECT_TRUE(JournalRows().empty());
}

TEST_F(FilterLogTest, OperationLines)
{
    // The log says CREATE for files and folders alike. This folder exists on disk, so its line is
    // journalled as OpCreateDirectory, while a.txt and c.txt, which do not, give OpCreate.
    std::filesystem::create_directories(root.Posix("docs/moved"));
    // The log lives on a watched volume, so the driver could log its own writing.
    const DevicePath logFile = MakeDevicePath(GetDataFilePath(4));
    EXPECT_EQ(Pass({
                  Line(10, L"a.txt", L"CREATE"),
                  Line(11, L"a.txt", L"WRITE|00000000-00001000/00000200"),
                  Line(12, L"a.txt", L"TRUNCATE|00000000-00002000/00000000-00001000"),
                  Line(13, L"dir", L"RENAME"),
                  Line(14, L"moved", L"CREATE"),
                  Line(15, L"b.txt", L"RENAME"),
                  Line(16, L"c.txt", L"CREATE"),
                  Line(17, L"c.txt", L"DELETE"),
                  Line(18, L"a.txt", L"WRITE"),
                  Line(19, L"a.txt", L"TRUNCATE|0"),
                  Line(20, L"a.txt", L"TRUNCATE"),
                  Line(21, L"a.txt", L"CHMOD|0"),
                  Line(22, L"a.txt", L"WRITE|00000000-00001000/00000200\r"),
                  Line(23, L"a.txt", L"WRITE|00000000-00001000/00000200/and more"),
                  // The log file itself is never journalled.
                  L"24|" + logFile.device.ToStdWstring() + L"|" + logFile.path.ToStdWstring() + L"|WRITE|" +
                      L"00000000-00000000/00000010",
              }),
              0);
    EXPECT_EQ(JournalRows(), (std::vector<JournalRow>{
                                 {DevicePathOf(L"a.txt"), 10, OpCreate, 0, 0},
                                 {DevicePathOf(L"a.txt"), 11, OpWrite, 4096, 4608},
                                 {DevicePathOf(L"a.txt"), 12, OpTruncate, 0x2000, 0x1000},
                                 {DevicePathOf(L"dir"), 13, OpRename, 0, 0},
                                 {DevicePathOf(L"moved"), 14, OpCreateDirectory, 0, 0},
                                 {DevicePathOf(L"b.txt"), 15, OpRename, 0, 0},
                                 {DevicePathOf(L"c.txt"), 16, OpCreate, 0, 0},
                                 {DevicePathOf(L"c.txt"), 17, OpDelete, 0, 0},
                                 {DevicePathOf(L"a.txt"), 23, OpWrite, 4096, 4608},
                             }));
    const std::string text = log.Text();
    // The time at the end of each text ties the message to its own line.
    EXPECT_NE(text.find("Invalid filter log write entry: 18|"), std::string::npos);
    EXPECT_NE(text.find("Invalid filter log truncate param: 19|"), std::string::npos);
    EXPECT_NE(text.find("Invalid filter log truncate entry: 20|"), std::string::npos);
    EXPECT_NE(text.find("Unknown filter log operation: CHMOD"), std::string::npos);
    EXPECT_NE(text.find("Invalid filter log write param: 22|"), std::string::npos);
}

TEST_F(FilterLogTest, TwelveInvalidWriteParamsGiveTenWarnings)
{
    std::vector<std::wstring> lines;
    // The offset has seven and nine digits instead of eight and eight. Its total length is right,
    // so only a check of the dash's place or of each half can reject it.
    for (int i = 0; i < 12; ++i)
        lines.push_back(Line(100 + i, L"a.txt", L"WRITE|0000000-000001000/00000200"));
    EXPECT_EQ(Pass(lines), 0);
    // The first ten bad lines are reported one by one and the other two in a single closing
    // message, whose different wording keeps it out of this count.
    EXPECT_EQ(Count(log.Text(), "Invalid filter log write param: "), 10u);
    EXPECT_NE(log.Text().find("2 more invalid filter log write params."), std::string::npos);
    EXPECT_TRUE(JournalRows().empty());
}

TEST_F(FilterLogTest, LargeLeftoverLogsAreDeletedUnread)
{
    driver->Play({Line(1, L"a.txt", L"CREATE")});
    for (const char* suffix : {".1", ".2"}) {
        root.WriteFile("var/lib/vantor/filter_raw.log" + std::string(suffix), "");
        // Growing the file gives it its size without writing 80 MiB of data; the two together come
        // to 160 MiB.
        std::filesystem::resize_file(LogPosix(suffix), 80 * 1024 * 1024);
    }
    std::int64_t blind = -1;
    // The current log goes unread as well, so its CREATE line is lost, and the result of its own
    // tells the caller that changes were dropped.
    EXPECT_EQ(RotateAndParseFilterLog(blind), FilterPassResult::LeftoverLogsTooLarge);
    for (const char* suffix : {"", ".1", ".2"})
        EXPECT_FALSE(std::filesystem::exists(LogPosix(suffix))) << suffix;
    EXPECT_TRUE(JournalRows().empty());
    // The names .1 and .2 were taken when the driver was given its new log, so it got the next
    // free one.
    EXPECT_EQ(driver->CurrentLog(), GetDataFilePath(4) + ".3");
}

TEST_F(FilterLogTest, LeftoverLogsAreParsedAndABlindOneMakesThePassBlind)
{
    // The STARTUP here follows an operation and still counts as blind, since no SHUTDOWN comes
    // before it.
    FilterDeviceSimulator::WriteLog(GetDataFilePath(4) + ".2",
                                    {Line(5, L"old.txt", L"CREATE"), Control(6, L"STARTUP|Zet|00000000")});
    std::int64_t blind = -1;
    EXPECT_EQ(Pass({Line(7, L"a.txt", L"CREATE")}, &blind), FilterPassResult::DriverBlind);
    // The time comes from the leftover log, although the current one holds nothing unusual.
    EXPECT_EQ(blind, 6);
    EXPECT_NE(log.Text().find("Parsing old log file: C:\\var\\lib\\vantor\\filter_raw.log.2"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(LogPosix(".2")));
    // One row from each log: a blind log does not stop the other from being read.
    EXPECT_EQ(JournalRows().size(), 2u);
}

TEST_F(FilterLogTest, RefusedLogNames)
{
    driver->refusedLogNames = 1;
    EXPECT_EQ(Pass({Line(1, L"a.txt", L"CREATE")}), 0);
    // With .1 refused, the pass tries the next name and succeeds.
    EXPECT_EQ(driver->CurrentLog(), GetDataFilePath(4) + ".2");
    // Two refusals in a row end the pass. They are used up by then, so the pass after it gets a
    // name without a reset here.
    driver->refusedLogNames = 2;
    EXPECT_EQ(Pass({Line(2, L"a.txt", L"CREATE")}), FilterPassResult::LogNamesRefused);
    // The driver kept logging into the old file; the next pass takes it.
    EXPECT_EQ(Pass({}), 0);
    // The line of the failed pass is read one pass later, so nothing is lost or journalled twice.
    EXPECT_EQ(JournalRows().size(), 2u);
}

TEST_F(FilterLogTest, NothingLoggedMeansNoRotation)
{
    driver->reportNothingLogged = true;
    const int before = driver->requests;
    std::int64_t blind = -1;
    EXPECT_EQ(RotateAndParseFilterLog(blind), 0);
    // One request is enough to learn that nothing was logged; a rotation would have needed
    // another.
    EXPECT_EQ(driver->requests - before, 1);
}

TEST_F(FilterLogTest, ALogLeftByAPassThatEndedEarlyIsReadEvenWhenNothingNewIsLogged)
{
    driver->Play({Line(1, L"a.txt", L"CREATE")});
    // The pass rotated the log and ended before reading the old one.
    wxString old;
    // Moves the driver to .1 directly, which leaves the plain log behind with an unread line.
    ASSERT_TRUE(SetFilterLogFile(GetDataFilePath(4) + ".1", old));
    // From here on the driver reports nothing new, so only the leftover file can make the pass
    // read anything.
    driver->reportNothingLogged = true;
    std::int64_t blind = -1;
    EXPECT_EQ(RotateAndParseFilterLog(blind), 0);
    EXPECT_EQ(JournalRows().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(LogPosix("")));
}

TEST_F(FilterLogTest, OnlyTheLogsOwnNamesCountAsLeftoversWhereverTheyAre)
{
    driver->reportNothingLogged = true;
    // Names that come close to a log's: a leading zero, a letter, a minus sign, no dot, and text
    // after the number. Counting one as a leftover would cause more than the single request
    // expected below.
    for (const char* lookalike : {".01", ".x", ".-1", "x", ".1.tmp"})
        root.WriteFile("var/lib/vantor/filter_raw.log" + std::string(lookalike), "not a log");
    const int before = driver->requests;
    std::int64_t blind = -1;
    EXPECT_EQ(RotateAndParseFilterLog(blind), 0);
    EXPECT_EQ(driver->requests - before, 1);

    // Past a gap in the names.
    FilterDeviceSimulator::WriteLog(GetDataFilePath(4) + ".4", {Line(5, L"old.txt", L"CREATE")});
    EXPECT_EQ(RotateAndParseFilterLog(blind), 0);
    EXPECT_FALSE(std::filesystem::exists(LogPosix(".4")));
    EXPECT_TRUE(std::filesystem::exists(LogPosix(".01")));
    EXPECT_EQ(JournalRows().size(), 1u);
}

TEST_F(FilterLogTest, FailedPassWhileRecoveryIsScheduledLeavesItForTheNextGoodPass)
{
    // Recovery is already due before the pass. A failing pass has to leave the flag set, or the
    // recovery would be forgotten.
    ASSERT_TRUE(SetRecoverFileStates(true));
    driver->status = 1;
    EXPECT_EQ(ProcessFilterLog(true, nullptr), FilterPassResult::DriverError);
    // A failed pass still answers, so a waiting caller is not left hanging.
    EXPECT_TRUE(IsFilterPassAnswered(LatestFilterPassRequest()));
    EXPECT_TRUE(GetRecoverFileStates());
    EXPECT_EQ(log.Text().find("performing recovery steps"), std::string::npos);

    driver->status = 0;
    EXPECT_EQ(ProcessFilterLog(true, nullptr), 0);
    EXPECT_FALSE(GetRecoverFileStates());
    EXPECT_TRUE(GetFilterHandlerState().recoveryDone.IsSet());
}

TEST_F(FilterTest, RequestedPassWithoutTheDriverSchedulesRecoveryAndStillEnds)
{
    // Cleared first, so that the flag checked later must have been set by the failed pass.
    ASSERT_TRUE(SetRecoverFileStates(false));
    // Joinable thread: it does not free itself, so the test ends it with Delete and then deletes
    // the object.
    FilterHandler* handler = new FilterHandler;
    ASSERT_EQ(handler->Run(), wxTHREAD_NO_ERROR);
    EXPECT_EQ(GetFilterHandler(), handler);
    std::int32_t answered = 0;
    EXPECT_TRUE(WaitForFilterPass(RequestFilterPass(nullptr), answered));
    EXPECT_EQ(answered, FilterPassResult::DeviceMissing);
    EXPECT_TRUE(GetRecoverFileStates());
    // The result is printed as 32 bits in hexadecimal; ffffffe0 is -32.
    EXPECT_NE(log.Text().find("Filter log rotate failed (ffffffe0), scheduling file state recovery"),
              std::string::npos);
    EXPECT_NE(log.Text().find("Unable to open filter device: 2"), std::string::npos);
    handler->Delete();
    delete handler;
    // The handler withdraws itself when it is destroyed, so later code does not find a dangling
    // pointer.
    EXPECT_EQ(GetFilterHandler(), nullptr);
}

// A backup run holds the filter-log lock for most of its run: the handler
// only tries it, so a request it cannot serve leaves it free to stop, and
// the run's own pass under the lock answers the request.
TEST_F(FilterTest, TheHandlerOnlyTriesTheLockThatARunHolds)
{
    FilterHandlerState& state = GetFilterHandlerState();
    // Stays locked to the end of the test, in the place of a backup run.
    std::unique_lock held(state.filterLogLock);
    FilterHandler* handler = new FilterHandler;
    ASSERT_EQ(handler->Run(), wxTHREAD_NO_ERROR);
    const std::uint64_t request = RequestFilterPass(nullptr);
    // The handler has taken the request.
    for (int waited = 0; state.requestEvent.IsSet() && waited < 30000; waited += 5)
        wxMilliSleep(5);
    // The request event is cleared once the handler has picked the request up. The wait above
    // gives it about 30 seconds, and this line fails if that was not enough.
    EXPECT_FALSE(state.requestEvent.IsSet());
    EXPECT_FALSE(IsFilterPassAnswered(request));
    // A handler blocked on the lock could not end here, and the test would hang, because the lock
    // is still held.
    handler->Delete();
    delete handler;

    // The lock is held by this thread, hence false where the calls made without it pass true.
    // There is no driver, so the pass cannot succeed, yet it answers the request.
    ProcessFilterLog(false, nullptr);
    EXPECT_TRUE(IsFilterPassAnswered(request));
}

} // namespace
