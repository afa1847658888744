/*
 * Drives the service's side of the filter device against a simulated driver that answers on a Unix
 * socket, and checks both what the service reports and who may talk to the driver. The device is
 * served for as long as a FilterDeviceSimulator exists, so tests restart the driver by destroying
 * one and building another. Ordinary requests go through the service's functions, while raw socket
 * connections play clients that stay idle, send half a request or belong to another user. The last
 * test follows a configuration into the two path-list files and the driver's watch list.
 */
#include "platform/devices/device_io.h"
#include "runtime/settings/state_keys.h"
#include "service/filter/filter_device.h"
#include "service/filter/filter_handler.h"
#include "stores/config/configuration_store.h"
#include "tests/service/filter/filter_fixture.h"
#include "runtime/filter/filter_interface.h"
#include "tests/service/filter/utf16_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <vector>

namespace {

class FilterDeviceTest : public FilterTest {
protected:
    // The lines of a path-list file, sorted.
    std::vector<std::wstring> ListLines(int index) const
    {
        // Index 0 is the watch list; any other index reads the list of excluded paths.
        const std::string name = index == 0 ? "var/lib/windows/vantor.flt" : "var/lib/windows/vantor.blk";
        std::vector<std::wstring> lines = ReadUtf16Lines(root.Posix(name));
        // Sorting makes the comparison independent of the order in which the lines were written,
        // so expected lists have to be given in sorted order too.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    static std::wstring ListLine(const wchar_t* path)
    {
        // Built with MakeDevicePath rather than spelled out, so the expected device name follows
        // the volume map of the test machine.
        const DevicePath devicePath = MakeDevicePath(path);
        return (devicePath.device + L":" + devicePath.path).ToStdWstring();
    }

    static BackupSet Set(const std::vector<const wchar_t*>& paths, bool selected, bool excluded)
    {
        PathSelectionTree folders;
        // Each path gets state 7, which the list test below treats as chosen.
        for (const wchar_t* path : paths)
            folders.SetPathState(path, 7);
        return BackupSet(L"{guid}", L"set", {}, folders, PathSelectionTree(), true, selected, excluded, false, false,
                         1);
    }
};

// The device's socket file.
std::string DeviceSocket()
{
    std::string socketPath;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(ToPosixPath((L"C:\\run\\devices\\" + GetProductPrefixText() + L"filter").ToStdWstring(), socketPath));
    return socketPath;
}

// A raw connection to the device, or -1. Only async-signal-safe calls.
int ConnectRaw(const char* socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is left alone, so the path stays terminated; a
    // longer one is cut off.
    std::strncpy(address.sun_path, socketPath, sizeof address.sun_path - 1);
    const int connection = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, and callers use the value left by connect as the child's exit
        // code.
        const int error = errno;
        close(connection);
        errno = error;
        return -1;
    }
    return connection;
}

// True when the driver closed the connection within the time given (a
// reset when it closed with bytes unread).
bool ClosedWithin(int connection, int milliseconds)
{
    pollfd entry{connection, POLLIN, 0};
    // With a time of 0 this only asks about the present moment: a connection that is open and
    // quiet gives no event and counts as not closed.
    if (poll(&entry, 1, milliseconds) != 1)
        return false;
    char byte;
    // End of stream also wakes poll, so a read has to tell it from data: 0 means closed, while a
    // received byte means the driver answered and gives false. The byte is consumed.
    const ssize_t received = recv(connection, &byte, 1, MSG_DONTWAIT);
    return received == 0 || (received < 0 && errno == ECONNRESET);
}

// The exit code of body run in a child process as the user nobody (100
// when the user could not be taken, -1 when the child did not exit). Only
// async-signal-safe calls in body: the test process has threads.
template <typename Body>
int ExitCodeAsNobody(Body body)
{
    // Looked up before the fork, since getpwnam is not async-signal-safe and may need a lock that
    // another thread held when the process was copied.
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        // The group has to change first: once the user is nobody, the process no longer has the
        // right to change its group. Both need the test to run as root.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(100);
        // _exit skips the exit handlers and buffered output copied from the parent. Just the low
        // eight bits of the result reach the parent, so body has to return small values.
        _exit(body());
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FilterDeviceTest, RequestsReachTheDriverThroughItsDevice)
{
    FilterDeviceSimulator driver;
    driver.versionFirst = 0x0006000F;
    driver.versionSecond = 0x00010008;
    // The second word forms the upper 32 bits and the first the lower: 0x00010008 and 0x0006000F
    // give 0x000100080006000F.
    EXPECT_EQ(GetFilterVersion(), 0x000100080006000FLL);

    driver.status = 7;
    std::int32_t status = 0;
    // Starts at 1 so that the 0 expected below proves the answer was written.
    std::uint32_t detail = 1;
    GetFilterStatus(status, detail);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(detail, 0u);

    // Each successful call hands back the name that was in use before it. The first has none to
    // report, and the filler text shows that previous is overwritten even then.
    wxString previous = L"x";
    EXPECT_TRUE(SetFilterLogFile(L"C:\\logs\\one.log", previous));
    EXPECT_EQ(previous, L"");
    EXPECT_TRUE(SetFilterLogFile(L"C:\\logs\\two.log", previous));
    EXPECT_EQ(previous, L"C:\\logs\\one.log");
    // The driver turns down the next name, and the error code 5 ends the logged message.
    driver.refusedLogNames = 1;
    EXPECT_FALSE(SetFilterLogFile(L"C:\\logs\\three.log", previous));
    EXPECT_NE(log.Text().find("Failed to rotate filter log, new file C:\\logs\\three.log: 5"), std::string::npos);
}

TEST_F(FilterDeviceTest, OnlyRootReachesTheDriverAndOnlyOneServesIt)
{
    FilterDeviceSimulator driver;
    DeviceListener second;
    // The simulator already serves this name, so a second listener has to fail instead of taking
    // the device over.
    EXPECT_FALSE(second.Listen(GetFilterDeviceName().wc_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    const std::string socketPath = DeviceSocket();
    // The child exits with 0 if it gets through and with errno otherwise, so EACCES shows that
    // file rights stopped it and not an absent or silent socket.
    EXPECT_EQ(ExitCodeAsNobody([&] { return ConnectRaw(socketPath.c_str()) >= 0 ? 0 : errno; }), EACCES);
}

TEST_F(FilterDeviceTest, KeptConnectionSurvivesARestartedDriver)
{
    std::int32_t status = -1;
    std::uint32_t detail = 0;
    {
        FilterDeviceSimulator driver;
        driver.status = 3;
        GetFilterStatus(status, detail);
        EXPECT_EQ(status, 3);
    }
    // The simulator ended with the block above, so the kept connection is dead and nothing answers
    // a new one: the status becomes -2.
    GetFilterStatus(status, detail);
    EXPECT_EQ(status, -2);
    FilterDeviceSimulator restarted;
    restarted.status = 4;
    GetFilterStatus(status, detail);
    EXPECT_EQ(status, 4);
    // More idle connections than the driver keeps: the longest idle ones
    // go, the service's among them, and it connects again.
    std::vector<int> idle;
    // The <= opens one connection more than the limit. Together with the service's own, which has
    // been idle longest, that is two too many, so both that one and the first raw one have to go.
    for (std::size_t index = 0; index <= kMaxDeviceConnections; ++index)
        idle.push_back(ConnectRaw(DeviceSocket().c_str()));
    EXPECT_TRUE(ClosedWithin(idle.front(), 2000));
    // A new value, so that the 5 below can only come from a fresh answer.
    restarted.status = 5;
    GetFilterStatus(status, detail);
    EXPECT_EQ(status, 5);
    for (const int connection : idle)
        close(connection);
}

TEST_F(FilterDeviceTest, HandleOpenedBeforeARestartSendsItsRequestOnceMore)
{
    auto driver = std::make_unique<FilterDeviceSimulator>();
    const HANDLE device = CreateDeviceFileW(GetFilterDeviceName().wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // The old driver must be gone before the next is built: assigning directly would construct the
    // new one while the old still serves the device.
    driver.reset();
    driver = std::make_unique<FilterDeviceSimulator>();
    driver->status = 9;
    std::uint8_t words[8] = {};
    DWORD returned = 0;
    // The handle's connection ended with the old driver, so this succeeds only if the request is
    // sent again over a new one.
    EXPECT_TRUE(DeviceIoControl(device, kFilterIoctlStatus, nullptr, 0, words, sizeof words, &returned, nullptr));
    EXPECT_EQ(returned, 8u);
    // The answer is two 32-bit words with the low byte first, so the status 9 shows in the first
    // byte.
    EXPECT_EQ(words[0], 9);
    CloseHandle(device);
    // Other opens share the connection the handle took over.
    std::int32_t status = 0;
    std::uint32_t detail = 0;
    GetFilterStatus(status, detail);
    EXPECT_EQ(status, 9);
}

TEST_F(FilterDeviceTest, HalfRequestIsDroppedWithoutHoldingOthersUp)
{
    FilterDeviceSimulator driver;
    const int half = ConnectRaw(DeviceSocket().c_str());
    ASSERT_GE(half, 0);
    // Five bytes of the twelve that start a request: the whole code and one byte of the input
    // length, so the driver has to wait for more.
    const std::uint8_t start[5] = {2, 0, 0, 0, 0};
    ASSERT_EQ(send(half, start, sizeof start, 0), 5);
    driver.status = 6;
    std::int32_t status = 0;
    std::uint32_t detail = 0;
    // A driver that waited for the rest of the half request before turning to others would not
    // answer this.
    GetFilterStatus(status, detail);
    EXPECT_EQ(status, 6);
    // The half request is still pending when the other one has been answered; only later does the
    // driver give up on it.
    EXPECT_FALSE(ClosedWithin(half, 0));
    EXPECT_TRUE(ClosedWithin(half, 8000));
    close(half);
}

TEST_F(FilterDeviceTest, ConnectionOfAnotherUserIsRefused)
{
    FilterDeviceSimulator driver;
    const std::string socketPath = DeviceSocket();
    // Past the folder's rights, the driver's own check is left.
    ASSERT_EQ(chmod(socketPath.substr(0, socketPath.rfind('/')).c_str(), 0755), 0);
    ASSERT_EQ(chmod(socketPath.c_str(), 0666), 0);
    // The child's exit code names the step that failed: 101 means it could not connect, 102 that
    // the driver answered or kept the connection open. 0 means the driver closed it.
    EXPECT_EQ(ExitCodeAsNobody([&] {
                  const int connection = ConnectRaw(socketPath.c_str());
                  if (connection < 0)
                      return 101;
                  // A status request: code, no input, eight bytes of output.
                  const std::uint8_t request[12] = {0x08, 0x40, 0x08, 0, 0, 0, 0, 0, 8, 0, 0, 0};
                  // The driver may already have closed the connection. Without MSG_NOSIGNAL the
                  // write could then kill the child with SIGPIPE, and the result would be -1.
                  send(connection, request, sizeof request, MSG_NOSIGNAL);
                  return ClosedWithin(connection, 5000) ? 0 : 102;
              }),
              0);
}

TEST_F(FilterDeviceTest, DriverVersionDecidesTheCaseFix)
{
    FilterDeviceSimulator driver;
    struct Case {
        std::uint32_t first, second;
        bool fixFilterCase;
        std::int64_t version;
        bool caseFix;
    };
    // With a second word of 0 the version is the first word with its halves swapped, so 0x00040001
    // becomes 0x10004; otherwise the second word is the upper half. The case fix is on for the old
    // 0x10003, or when the saved state asks for it.
    const Case cases[] = {
        {0x00040001, 0, false, 0x10004, false},   // one word, halves swapped
        {0x00030001, 0, false, 0x10003, true},    // too old
        {0, 0x00010009, false, 0x0001000900000000LL, false},
        {0, 0x00010009, true, 0x0001000900000000LL, true}, // not yet cleared by a good pass
    };
    for (const Case& c : cases) {
        driver.versionFirst = c.first;
        driver.versionSecond = c.second;
        // Written for each case, 0 included, so that no case inherits the setting of the one
        // before.
        SetState(L"fixfiltercase", c.fixFilterCase ? 1 : 0);
        InitFilterDriverVersion();
        EXPECT_EQ(GetFilterHandlerState().driverVersion, c.version);
        EXPECT_EQ(GetFilterHandlerState().caseFix, c.caseFix) << std::hex << c.first << " " << c.second;
    }
}

TEST_F(FilterDeviceTest, WithoutTheDriverEveryRequestFails)
{
    // No simulator is built in this test, so opening the device fails with error 2 each time. Each
    // function has its own failure value and its own log message.
    EXPECT_EQ(GetFilterVersion(), 0);
    std::int32_t status = 0;
    std::uint32_t detail = 0;
    GetFilterStatus(status, detail);
    EXPECT_EQ(status, -2);
    wxString previous;
    EXPECT_FALSE(SetFilterLogFile(L"C:\\logs\\one.log", previous));
    EXPECT_FALSE(SetFilterPathFile(L"C:\\var\\lib\\windows\\vantor.flt", previous, false));
    const std::string text = log.Text();
    EXPECT_NE(text.find("Unable to open filter device to retrieve version: 2"), std::string::npos);
    EXPECT_NE(text.find("Unable to open filter device: 2"), std::string::npos);
    EXPECT_NE(text.find("Unable to open filter device to set log file: 2"), std::string::npos);
    EXPECT_NE(text.find("Unable to open filter device to set filter file: 2"), std::string::npos);
}

TEST_F(FilterDeviceTest, ListsFollowTheSelections)
{
    FilterDeviceSimulator driver;
    ConfigurationStore configuration;
    // Of these sets only the first adds to the watch list, and of its paths only C:\docs, not the
    // network one. The unselected set and the excluding set leave no line there.
    configuration.GetSets().sets.push_back(Set({L"C:\\docs", L"\\\\server\\share\\x"}, true, false));
    configuration.GetSets().sets.push_back(Set({L"C:\\unselected"}, false, false));
    configuration.GetSets().sets.push_back(Set({L"C:\\excluding"}, true, true));
    configuration.GetFilesystem().SetPathState(L"C:\\fs\\y", 7);
    // An unmapped drive has no device: left out.
    ASSERT_TRUE(UpdateFilterPaths(configuration, {L"C:\\extra", L"Q:\\nowhere"}));
    // C:\fs is marked by its only child (state 6): watched whole.
    EXPECT_EQ(ListLines(0), (std::vector<std::wstring>{ListLine(L"C:\\docs"), ListLine(L"C:\\extra"),
                                                       ListLine(L"C:\\fs"), ListLine(L"C:\\fs\\y")}));
    // Writing the file is not enough: the driver must also have been given its name.
    EXPECT_EQ(driver.WatchList(), GetWindowsFilePath(0));
    const std::vector<std::wstring> excluded = ListLines(1);
    EXPECT_NE(std::find(excluded.begin(), excluded.end(), ListLine(L"C:\\var\\lib\\vantor")), excluded.end());

    // With no selected backup set the extra paths are still watched; a
    // selected volume root is watched whole.
    ConfigurationStore empty;
    // Emptied explicitly, so the result does not depend on what a new store starts with.
    empty.GetSets().sets.clear();
    empty.GetFilesystem() = PathSelectionTree();
    ASSERT_TRUE(UpdateFilterPaths(empty, {L"C:\\extra"}));
    EXPECT_EQ(ListLines(0), (std::vector<std::wstring>{ListLine(L"C:\\extra")}));
    empty.GetFilesystem().SetPathState(L"C:", 7);
    ASSERT_TRUE(UpdateFilterPaths(empty, {}));
    const std::vector<std::wstring> watched = ListLines(0);
    EXPECT_NE(std::find(watched.begin(), watched.end(), ListLine(L"C:\\")), watched.end());
}

} // namespace
