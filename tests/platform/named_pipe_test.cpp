/*
 * Exercises named pipes that are carried by Unix domain sockets, with servers and clients living
 * in the same test process. The fixture makes server instances, clients and one completion port on
 * demand, and closes them after each test. Blocking calls are checked by their return value and
 * last error, overlapped ones by the packet they leave on the port. Further tests cover the socket
 * file, its folder and the identity of either side; some of them need root because they act as
 * another user.
 */
#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/io/completion_port.h"
#include "platform/pipes/named_pipe.h"
#include "tests/support/as_nobody.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <wx/string.h>

#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const wchar_t* PipeName = L"\\\\.\\pipe\\testpipe";
// The calling process's supplementary groups.
std::vector<DWORD> ProcessGroups()
{
    // A count of 0 only asks how many groups there are; the second call fills the vector, and the
    // resize trims it to what was really returned.
    std::vector<gid_t> groups(size_t(getgroups(0, nullptr)));
    groups.resize(size_t(getgroups(int(groups.size()), groups.data())));
    return std::vector<DWORD>(groups.begin(), groups.end());
}

// What one wait on the port gave back. A failed operation and an empty port both give a FALSE
// result; a non-null overlapped marks the former.
struct Dequeued {
    BOOL result = FALSE;
    DWORD error = ERROR_SUCCESS;
    DWORD bytes = 0;
    std::uintptr_t key = 0;
    OVERLAPPED* overlapped = nullptr;
};

class NamedPipeTest : public ::testing::Test {
protected:
    // Handles go before the port, so whatever their closing still queues has a port to go to. A
    // test that closes a handle early must call Forget first, or it would be closed again here.
    void TearDown() override
    {
        for (HANDLE handle : handles)
            CloseHandle(handle);
        if (port)
            CloseHandle(port);
    }

    HANDLE Keep(HANDLE handle)
    {
        handles.push_back(handle);
        return handle;
    }

    void Forget(HANDLE handle) { std::erase(handles, handle); }

    // A server instance; an overlapped one is bound to the test's port with key.
    HANDLE Server(bool overlapped, std::uintptr_t key = 1)
    {
        // Unlimited instances let a test open several servers under the one name.
        HANDLE server = CreateNamedPipeW(PipeName, PIPE_ACCESS_DUPLEX | (overlapped ? FILE_FLAG_OVERLAPPED : 0),
                                         PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
        EXPECT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
        if (overlapped) {
            // Binding to an existing port returns that same port on success.
            EXPECT_EQ(CreateIoCompletionPort(server, Port(), key, 0), Port());
        }
        return Keep(server);
    }

    HANDLE Client()
    {
        HANDLE client = CreatePipeFileW(PipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
        return Keep(client);
    }

    // A connected pair; the server overlapped or not, the client blocking.
    std::pair<HANDLE, HANDLE> Connected(bool overlapped)
    {
        HANDLE server = Server(overlapped);
        HANDLE client = Client();
        // The client is already there, so the FALSE with ERROR_PIPE_CONNECTED means success.
        // Nothing stays pending and no packet is queued, which is why the record may go out of
        // scope on return.
        OVERLAPPED record{};
        EXPECT_FALSE(ConnectNamedPipe(server, overlapped ? &record : nullptr));
        EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
        return {server, client};
    }

    HANDLE Port()
    {
        // Created at first use, so tests with only blocking handles never make a port.
        if (!port)
            port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
        return port;
    }

    Dequeued Dequeue(DWORD milliseconds)
    {
        Dequeued packet;
        packet.result = GetQueuedCompletionStatus(Port(), &packet.bytes, &packet.key, &packet.overlapped, milliseconds);
        // The last error only has a meaning after a failure, and must be read before another call
        // can change it.
        packet.error = packet.result ? ERROR_SUCCESS : GetLastError();
        return packet;
    }

    // Polls without waiting. A packet that is there is taken off the port, so a false answer also
    // loses it.
    bool NothingQueued()
    {
        const Dequeued packet = Dequeue(0);
        return !packet.result && !packet.overlapped && packet.error == WAIT_TIMEOUT;
    }

    // Returns void because the ASSERT macros need it. A failure here leaves only this helper, and
    // the calling test runs on.
    static void Write(HANDLE pipe, const std::string& bytes)
    {
        DWORD written = 0;
        ASSERT_TRUE(WritePipe(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }

    static std::string Read(HANDLE pipe, DWORD count)
    {
        std::string bytes(count, '\0');
        DWORD read = 0;
        EXPECT_TRUE(ReadPipe(pipe, bytes.data(), count, &read, nullptr)) << GetLastError();
        // A short read yields a shorter string, so comparing the text also checks the count.
        bytes.resize(read);
        return bytes;
    }

    // A socket of another server bound at the pipe's path; -1 on failure.
    int BindPipeSocket()
    {
        // The result is ignored because the folder may be left from an earlier call in the same
        // test.
        mkdir(root.Posix("run").c_str(), 0755);
        const std::string path = root.Posix("run/testpipe");
        const int bound = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy adds no terminator; the zeroed address and the byte held back supply it.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(bound);
            return -1;
        }
        return bound;
    }

    // Paths in the tests resolve below this root, where the pipe testpipe appears as run/testpipe.
    // As a member it outlives TearDown, so the folder is still there while the handles close.
    TestRoot root;
    HANDLE port = nullptr;
    std::vector<HANDLE> handles;
};

TEST_F(NamedPipeTest, AClientFindsNoPipeUntilAServerListensAndTheServerSeesWhoItIs)
{
    EXPECT_EQ(CreatePipeFileW(PipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    HANDLE server = Server(false);
    struct stat info;
    ASSERT_EQ(stat(root.Posix("run/testpipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));

    HANDLE client = Client();
    PipeClientCredentials credentials;
    // The client has opened the pipe, but the instance does not count as connected until
    // ConnectNamedPipe has been called.
    EXPECT_FALSE(GetNamedPipeClientCredentials(server, &credentials));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);
    // The client came first.
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
    ASSERT_TRUE(GetNamedPipeClientCredentials(server, &credentials));
    // Client and server share this process, so the reported ids must be its own.
    EXPECT_EQ(credentials.processId, DWORD(getpid()));
    EXPECT_EQ(credentials.userId, DWORD(getuid()));
    EXPECT_EQ(credentials.groupId, DWORD(getgid()));
    EXPECT_EQ(credentials.groups, ProcessGroups());

    Write(client, "hello");
    EXPECT_EQ(Read(server, 5), "hello");
    Write(server, "back");
    EXPECT_EQ(Read(client, 4), "back");

    // The last instance of the name takes the socket file with it.
    Forget(server);
    CloseHandle(server);
    EXPECT_NE(stat(root.Posix("run/testpipe").c_str(), &info), 0);
}

TEST_F(NamedPipeTest, NamesOutsideThePipeFolderAreRefused)
{
    // A path elsewhere, an empty name and names with either kind of slash: the part after the pipe
    // prefix must be a single, non-empty component. Server and client sides must agree on this.
    for (const wchar_t* name : {L"C:\\run\\testpipe", L"\\\\.\\pipe\\", L"\\\\.\\pipe\\a\\b", L"\\\\.\\pipe\\a/b"}) {
        SCOPED_TRACE(wxString(name).ToStdString());
        EXPECT_EQ(CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        EXPECT_EQ(CreatePipeFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
}

TEST_F(NamedPipeTest, AnOverlappedReadCompletesOnlyWithTheWholeCount)
{
    const auto [server, client] = Connected(true);
    char buffer[8] = {};
    OVERLAPPED record{};
    EXPECT_FALSE(ReadPipe(server, buffer, sizeof buffer, nullptr, &record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);

    Write(client, "abc");
    // Three of the eight bytes have arrived, so the read stays pending; the next five complete it
    // with one packet for all eight.
    EXPECT_TRUE(NothingQueued());
    Write(client, "defgh");
    const Dequeued packet = Dequeue(INFINITE);
    EXPECT_TRUE(packet.result);
    EXPECT_EQ(packet.key, 1u);
    EXPECT_EQ(packet.overlapped, &record);
    EXPECT_EQ(packet.bytes, 8u);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
}

TEST_F(NamedPipeTest, AnOperationThatSucceedsAtOnceStillDeliversItsPacket)
{
    const auto [server, client] = Connected(true);
    Write(client, "12345678");
    char buffer[8];
    OVERLAPPED readRecord{};
    DWORD read = 0;
    // TRUE does not mean the record is free for reuse: a packet that points to it still arrives,
    // and both records must live until theirs are taken off the port.
    EXPECT_TRUE(ReadPipe(server, buffer, sizeof buffer, &read, &readRecord));
    EXPECT_EQ(read, 8u);
    OVERLAPPED writeRecord{};
    EXPECT_TRUE(WritePipe(server, "ok", 2, nullptr, &writeRecord));

    const Dequeued first = Dequeue(INFINITE);
    const Dequeued second = Dequeue(INFINITE);
    EXPECT_EQ(first.overlapped, &readRecord);
    EXPECT_EQ(first.bytes, 8u);
    EXPECT_EQ(second.overlapped, &writeRecord);
    EXPECT_EQ(second.bytes, 2u);
    EXPECT_EQ(Read(client, 2), "ok");
}

TEST_F(NamedPipeTest, APeerThatClosesMidReadEndsTheReadWithBrokenPipe)
{
    const auto [server, client] = Connected(true);
    char buffer[8];
    OVERLAPPED record{};
    EXPECT_FALSE(ReadPipe(server, buffer, sizeof buffer, nullptr, &record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    Write(client, "abc");
    Forget(client);
    CloseHandle(client);

    // The result is FALSE but the packet is real: it carries the record, the error and the 3 bytes
    // that came before the close.
    const Dequeued packet = Dequeue(INFINITE);
    EXPECT_FALSE(packet.result);
    EXPECT_EQ(packet.overlapped, &record);
    EXPECT_EQ(packet.error, ERROR_BROKEN_PIPE);
    EXPECT_EQ(packet.bytes, 3u);

    // Now the end is known at once: no packet, the error straight away.
    EXPECT_FALSE(ReadPipe(server, buffer, sizeof buffer, nullptr, &record));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_TRUE(NothingQueued());
}

TEST_F(NamedPipeTest, WritingToAClosedPeerFailsWithBrokenPipeAndNoSignal)
{
    const auto [server, client] = Connected(false);
    Forget(client);
    CloseHandle(client);
    DWORD written = 0;
    // SIGPIPE would by default end the process, so getting as far as checking the error shows that
    // none was raised.
    EXPECT_FALSE(WritePipe(server, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
}

TEST_F(NamedPipeTest, ClosingAHandleAbortsItsOutstandingRead)
{
    const auto [server, client] = Connected(true);
    char buffer[8];
    OVERLAPPED record{};
    EXPECT_FALSE(ReadPipe(server, buffer, sizeof buffer, nullptr, &record));
    // The port stays open after the server handle is gone, so the abort can still be delivered.
    // The buffer and record must last until then.
    Forget(server);
    CloseHandle(server);

    const Dequeued packet = Dequeue(INFINITE);
    EXPECT_EQ(packet.overlapped, &record);
    EXPECT_EQ(packet.error, ERROR_OPERATION_ABORTED);
}

TEST_F(NamedPipeTest, DisconnectEndsTheClientAndTheInstanceMayConnectAgain)
{
    const auto [server, client] = Connected(true);
    char buffer[8];
    OVERLAPPED record{};
    EXPECT_FALSE(ReadPipe(server, buffer, sizeof buffer, nullptr, &record));
    // The pending read ends with ERROR_PIPE_NOT_CONNECTED, unlike the ERROR_OPERATION_ABORTED that
    // closing or cancelling gives, while the client sees a broken pipe.
    ASSERT_TRUE(DisconnectNamedPipe(server));

    const Dequeued packet = Dequeue(INFINITE);
    EXPECT_EQ(packet.overlapped, &record);
    EXPECT_EQ(packet.error, ERROR_PIPE_NOT_CONNECTED);
    DWORD read = 0;
    EXPECT_FALSE(ReadPipe(client, buffer, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);

    // A new client reaches the same server handle, which needs no second CreateNamedPipeW. The
    // record can be used again because its packet has been dequeued.
    Client();
    EXPECT_FALSE(ConnectNamedPipe(server, &record));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
}

TEST_F(NamedPipeTest, EachWaitingInstanceTakesOneClient)
{
    // Keys 1 and 2 tell the instances apart. Which one gets the first client is left open, so the
    // checks go by the key: key 2 must come with records[1].
    HANDLE first = Server(true, 1);
    HANDLE second = Server(true, 2);
    OVERLAPPED records[2] = {};
    EXPECT_FALSE(ConnectNamedPipe(first, &records[0]));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(ConnectNamedPipe(second, &records[1]));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);

    Client();
    const Dequeued one = Dequeue(INFINITE);
    EXPECT_TRUE(one.result);
    // One client must not wake both waiting instances.
    EXPECT_TRUE(NothingQueued());
    Client();
    const Dequeued other = Dequeue(INFINITE);
    EXPECT_TRUE(other.result);
    EXPECT_NE(one.key, other.key);
    EXPECT_EQ(one.overlapped, &records[one.key - 1]);
    EXPECT_EQ(other.overlapped, &records[other.key - 1]);
}

TEST_F(NamedPipeTest, OverlappedHandlesWorkOnlyThroughAPort)
{
    HANDLE unbound = Keep(CreateNamedPipeW(PipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0, 1, 0, 0, 0, nullptr));
    OVERLAPPED record{};
    // Without a port there is nowhere to deliver the completion, so the call is refused instead of
    // left pending. The reverse holds below: a handle made without the overlapped flag cannot be
    // bound.
    EXPECT_FALSE(ConnectNamedPipe(unbound, &record));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    HANDLE blocking = Server(false);
    EXPECT_EQ(CreateIoCompletionPort(blocking, Port(), 1, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(NamedPipeTest, ALeftOverSocketFileIsReplacedButALiveServerKeepsItsName)
{
    // Closing a bound Unix socket leaves its file behind, so the first pass meets a dead name that
    // the new server may take over. In the second pass someone still listens, and the name stays
    // with them.
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "another server listens" : "left over");
        const int other = BindPipeSocket();
        ASSERT_GE(other, 0);
        if (listening)
            ASSERT_EQ(listen(other, 1), 0);
        else
            close(other);

        HANDLE server = CreateNamedPipeW(PipeName, PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr);
        if (listening) {
            EXPECT_EQ(server, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            close(other);
        } else {
            ASSERT_NE(server, INVALID_HANDLE_VALUE);
            Client();
            EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
            EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
            // This handle was not given to Keep, so it is closed here, before the next pass binds
            // the same path.
            CloseHandle(server);
        }
        // Clears the path for the next pass; the file may already have gone with the server, so
        // the result does not matter.
        unlink(root.Posix("run/testpipe").c_str());
    }
}

TEST_F(NamedPipeTest, TheSocketAndItsFolderHaveTheirModesWhateverTheUmask)
{
    // Under 077 a folder asked for with 0755 would end up 0700 and a socket with 0666 as 0600,
    // shutting out other users. The old mask returns before the assertions, so a failure cannot
    // leak it into later tests.
    const mode_t previous = umask(077);
    HANDLE server = Server(false);
    umask(previous);
    struct stat info;
    ASSERT_EQ(stat(root.Posix("run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_EQ(stat(root.Posix("run/testpipe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    if (geteuid() == 0) {
        // Every user reaches the server, which learns who came.
        AsNobody({4, 24}, [&] { Client(); });
        PipeClientCredentials credentials;
        // Either outcome means connected: TRUE if the call itself took the client,
        // ERROR_PIPE_CONNECTED if the client came first.
        ASSERT_TRUE(ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
        ASSERT_TRUE(GetNamedPipeClientCredentials(server, &credentials));
        EXPECT_EQ(credentials.userId, Nobody);
        EXPECT_EQ(credentials.groups, (std::vector<DWORD>{4, 24}));
    }
}

TEST_F(NamedPipeTest, AFolderThatOthersCouldChangeIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    const std::string folder = root.Posix("run");
    const struct {
        const char* what;
        // Spoils a freshly made folder in one way. An ASSERT inside leaves only the lambda, not
        // the test.
        std::function<void()> make;
    } cases[] = {
        {"writable by others", [&] { ASSERT_EQ(chmod(folder.c_str(), 0777), 0); }},
        {"owned by nobody", [&] { ASSERT_EQ(chown(folder.c_str(), Nobody, Nobody), 0); }},
        {"a link", [&] {
             // The folder itself stays as it was made and only moves, so the refusal is due to the
             // link in its place.
             std::filesystem::rename(folder, root.Posix("elsewhere"));
             std::filesystem::create_directory_symlink(root.Posix("elsewhere"), folder);
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        std::filesystem::create_directory(folder);
        test.make();
        EXPECT_EQ(CreateNamedPipeW(PipeName, PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        // For the link case this removes just the link, so its target is removed separately; in
        // the other cases that second call finds nothing.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(root.Posix("elsewhere"));
    }
}

TEST_F(NamedPipeTest, AClientSendsNothingToAServerThatIsNotTheMachinesOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    const int impostor = BindPipeSocket();
    ASSERT_GE(impostor, 0);
    // A listening socket carries the credentials of whoever listened.
    AsNobody({}, [&] { ASSERT_EQ(listen(impostor, 1), 0); });

    EXPECT_EQ(CreatePipeFileW(PipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The client did connect before it checked the other side, so accept finds it waiting. A recv
    // of 0 then shows that it closed without sending a byte.
    const int accepted = accept(impostor, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    char byte;
    EXPECT_EQ(recv(accepted, &byte, 1, 0), 0);
    close(accepted);
    close(impostor);
}

TEST_F(NamedPipeTest, CancelIoEndsTheOutstandingReadAndKeepsTheConnection)
{
    const auto [server, client] = Connected(true);
    char buffer[4];
    OVERLAPPED record{};
    EXPECT_FALSE(ReadPipe(server, buffer, sizeof buffer, nullptr, &record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    // Only the read is ended: the bytes written afterwards go to the next read on the same
    // connection, which may reuse the record once the aborted packet is taken.
    ASSERT_TRUE(CancelIo(server));
    const Dequeued aborted = Dequeue(INFINITE);
    EXPECT_EQ(aborted.overlapped, &record);
    EXPECT_EQ(aborted.error, ERROR_OPERATION_ABORTED);

    Write(client, "next");
    DWORD read = 0;
    EXPECT_TRUE(ReadPipe(server, buffer, sizeof buffer, &read, &record));
    EXPECT_EQ(Dequeue(INFINITE).bytes, 4u);
    EXPECT_EQ(std::string(buffer, 4), "next");
}

TEST(AdministratorClient, IsUidZeroOrAProcessThatHoldsTheNamedGroup)
{
    // "nobody" is not in "adm" by the account database; what the process
    // holds is what counts.
    const group* adm = getgrnam("adm");
    if (!adm)
        GTEST_SKIP() << "no group \"adm\"";
    // Copied out because getgrnam returns storage that a later lookup may overwrite.
    const DWORD admId = adm->gr_gid;
    // User id 0 passes even when the group does not exist. Any other user needs the group's id as
    // primary group or anywhere in the supplementary list, which is why admId stands second in one
    // case.
    const struct {
        PipeClientCredentials client;
        std::wstring group;
        bool administrator;
    } cases[] = {
        {{1, 0, 0, {}}, L"no-such-group", true},
        {{1, Nobody, Nobody, {}}, L"no-such-group", false},
        {{1, Nobody, Nobody, {}}, L"adm", false},
        {{1, Nobody, Nobody, {admId + 1, admId}}, L"adm", true},
        {{1, Nobody, admId, {}}, L"adm", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.client.userId) + " " + wxString(test.group).ToStdString());
        EXPECT_EQ(IsAdministratorClient(test.client, test.group), test.administrator);
    }
}

} // namespace
