/*
 * Runs the share connection and cancellation calls against a drive map written afresh for each
 * test. The fixture lays out folders below a test root, writes an etc/drivemap that ties names
 * such as \\srv\data to them, and reloads the map. The tests then compare returned codes, so the
 * result depends on the map and the folders and not on a server. One test forks, because it has to
 * give up root to see a refusal.
 */
#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/shares/network_connections.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Narrows by cutting each character to one char, which keeps ASCII text only; the share names
// printed here are ASCII.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A machine whose drive map names shares of the server "srv": "data" and
// "locked" exist, "gone" is not mounted, "plain" is a file.
class NetworkConnections : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.WriteFile("shares/data/sub/a.txt", "a");
        root.WriteFile("shares/locked/b.txt", "b");
        root.WriteFile("shares/plain", "not a folder");
        // A map line is the share, a space and its POSIX path. "gone" is listed although its
        // folder is never made, which separates a mapped share without a folder from a share the
        // map does not name.
        root.WriteFile("etc/drivemap", "\\\\srv\\data " + root.Posix("shares/data") + "\n\\\\srv\\gone " +
                                           root.Posix("shares/gone") + "\n\\\\srv\\plain " +
                                           root.Posix("shares/plain") + "\n\\\\srv\\locked " +
                                           root.Posix("shares/locked") + "\n");
        // Reloading comes last, so that the map in use is the one just written.
        ReloadDriveMap();
    }

    static DWORD Connect(const wchar_t* remoteName, const wchar_t* password = L"secret",
                         const wchar_t* user = L"DOMAIN\\ann")
    {
        // lpRemoteName points to writable characters, so the name is copied into a string that
        // outlives the call.
        std::wstring name = remoteName;
        // Zeroing leaves lpLocalName null: the request asks for no drive letter.
        NETRESOURCEW resource{};
        resource.dwType = RESOURCETYPE_DISK;
        resource.lpRemoteName = name.data();
        return WNetAddConnection2W(&resource, password, user, 0);
    }

    TestRoot root;
};

TEST_F(NetworkConnections, AnswersWithTheCodesOfWindows)
{
    // The two failures differ by what is unknown. \\srv\other has a known server but no such
    // share, so the name is bad; \\elsewhere\data has a server the map never mentions, so the path
    // is bad, as it is for a mapped share whose folder is missing or is a file.
    const struct {
        const wchar_t* remoteName;
        DWORD result;
    } cases[] = {
        {L"\\\\srv\\data", ERROR_SUCCESS},
        {L"\\\\SRV\\Data\\", ERROR_SUCCESS},
        {L"\\\\srv\\data\\sub", ERROR_SUCCESS},
        {L"\\\\srv\\data\\missing", ERROR_BAD_NETPATH},
        {L"\\\\srv\\gone", ERROR_BAD_NETPATH},
        {L"\\\\srv\\plain", ERROR_BAD_NETPATH},
        {L"\\\\srv\\other", ERROR_BAD_NET_NAME},
        {L"\\\\elsewhere\\data", ERROR_BAD_NETPATH},
        {L"\\\\srv", ERROR_BAD_NET_NAME},
        {L"\\\\srv\\", ERROR_BAD_NET_NAME},
        {L"C:\\shares\\data", ERROR_BAD_NET_NAME},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(Connect(entry.remoteName), entry.result) << Narrow(entry.remoteName);
}

TEST_F(NetworkConnections, AcceptsAnyCredentialsForAMappedShare)
{
    EXPECT_EQ(Connect(L"\\\\srv\\data", L"", L"ann"), ERROR_SUCCESS);
    EXPECT_EQ(Connect(L"\\\\srv\\data", nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(Connect(L"\\\\srv\\data", L"wrong", L"nobody"), ERROR_SUCCESS);
}

TEST_F(NetworkConnections, RefusesMalformedRequests)
{
    std::wstring name = L"\\\\srv\\data";
    std::wstring drive = L"X:";
    NETRESOURCEW resource{};
    resource.lpRemoteName = name.data();
    EXPECT_EQ(WNetAddConnection2W(&resource, L"", L"ann", 0), ERROR_INVALID_PARAMETER) << "no type";
    // With the type now valid, the next refusal can only come from the drive letter.
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpLocalName = drive.data();
    EXPECT_EQ(WNetAddConnection2W(&resource, L"", L"ann", 0), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(WNetAddConnection2W(nullptr, L"", L"ann", 0), ERROR_INVALID_PARAMETER);
}

TEST_F(NetworkConnections, AFolderTheServiceCannotReadIsDenied)
{
    // root reads every folder: as root the check runs for an ordinary account.
    const bool asRoot = geteuid() == 0;
    const std::string locked = root.Posix("shares/locked");
    // Mode 0700 shuts out the account the child changes to; without root the child stays the
    // owner, so the owner's own rights go too.
    ASSERT_EQ(chmod(locked.c_str(), asRoot ? 0700 : 0), 0);
    // Giving up root cannot be undone, so it happens in a child.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, since after setuid the process may no longer change it. Status 100
        // marks a failed change and cannot be mistaken for ERROR_ACCESS_DENIED, which is 5.
        if (asRoot && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        _exit(static_cast<int>(Connect(L"\\\\srv\\locked")));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Restored before the checks that may end the test early, so the folder is readable again when
    // the root is torn down.
    chmod(locked.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ERROR_ACCESS_DENIED));
}

TEST_F(NetworkConnections, CancellingAnswersForTheSharesTheDriveMapNames)
{
    // Nothing was connected before: the answer follows from the map alone.
    EXPECT_EQ(WNetCancelConnection2W(L"\\\\srv\\data", 0, TRUE), ERROR_SUCCESS);
    EXPECT_EQ(WNetCancelConnection2W(L"\\\\SRV\\DATA\\sub", 0, FALSE), ERROR_SUCCESS);
    EXPECT_EQ(WNetCancelConnection2W(L"\\\\srv\\other", 0, TRUE), ERROR_NOT_CONNECTED);
    EXPECT_EQ(WNetCancelConnection2W(L"D:", 0, TRUE), ERROR_NOT_CONNECTED);
    EXPECT_EQ(WNetCancelConnection2W(nullptr, 0, TRUE), ERROR_NOT_CONNECTED);
}

} // namespace
