// The network monitor on a fake network list: message 79 once at start and
// on each change of connectivity on the event path, only on changes on the
// polling path, which logs a list it cannot open;
// and the route-table parser on netlink messages built here.
#include "platform/base/last_error.h"
#include "platform/network/route_tables.h"
#include "service/network/nla_thread.h"
#include "tests/runtime/log_capture.h"
#include "tests/support/base_library_environment.h"

#include <gtest/gtest.h>
#include <wx/utils.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// Flags the test sets; a change is announced to every open list.
class FakeNetwork {
public:
    // Counts a change even when the flags stay the same, which lets a test announce a notice that
    // carries no news.
    void Set(DWORD newFlags)
    {
        std::lock_guard lock(mutex);
        flags = newFlags;
        ++changes;
        changed.notify_all();
    }

    DWORD Flags()
    {
        std::lock_guard lock(mutex);
        return flags;
    }

    // Waits until a change after seen, at most milliseconds.
    bool WaitAfter(int& seen, DWORD milliseconds)
    {
        std::unique_lock lock(mutex);
        // The count is compared under the lock before any sleep, so a change made between two
        // waits is not lost: with seen at 1 and changes at 2 the wait returns at once.
        changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return changes != seen; });
        const bool change = changes != seen;
        // Catches up with the count in one step. If it went from 1 to 3, the caller gets one
        // notice and then reads just the latest flags.
        seen = changes;
        return change;
    }

    int Changes()
    {
        std::lock_guard lock(mutex);
        return changes;
    }

    // Opens that fail before the fake answers, each with its error.
    std::deque<DWORD> failedOpens;
    // Guards failedOpens while the factory takes errors from it. The tests fill the deque only
    // while no monitor thread exists.
    std::mutex openMutex;

private:
    std::mutex mutex;
    std::condition_variable changed;
    DWORD flags = 0;
    int changes = 0;
};

class FakeList : public NetworkList {
public:
    // Starts at the current count, so a list opened after a Set gets no notice of it and has to
    // learn that state through GetConnectivity.
    explicit FakeList(FakeNetwork& network) : network(network), seen(network.Changes()) {}

    BOOL GetConnectivity(DWORD* flags) override
    {
        *flags = network.Flags();
        return TRUE;
    }

    // Never reports Failed: once a fake list is open, the monitor has no cause from it to open
    // another.
    NetworkChange WaitForChange(DWORD milliseconds) override
    {
        return network.WaitAfter(seen, milliseconds) ? NetworkChange::Changed : NetworkChange::None;
    }

private:
    FakeNetwork& network;
    int seen;
};

// Runs an NlaThread against the fake network. SetUp installs the factory before a test calls
// Start, and the thread's messages are collected in events, from which NextState takes them one at
// a time.
class NlaThreadTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetNetworkListFactory([this]() -> std::unique_ptr<NetworkList> {
            std::lock_guard lock(network.openMutex);
            // Each error in the deque fails one open, in order; once it is empty, opens succeed.
            if (!network.failedOpens.empty()) {
                SetLastError(network.failedOpens.front());
                network.failedOpens.pop_front();
                return nullptr;
            }
            return std::make_unique<FakeList>(network);
        });
    }

    void TearDown() override
    {
        // The thread has to end before the factory is reset and before the members it uses are
        // destroyed. A test that has stopped its own thread leaves a null pointer here.
        if (thread) {
            thread->Delete();
            delete thread;
        }
        SetNetworkListFactory(nullptr);
    }

    void Start()
    {
        // Overwrites the pointer, so an earlier thread must have been deleted first.
        thread = new NlaThread(&events);
        ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
    }

    // The next network-state message: (value64, value2); (-1, -1) when none
    // came within 10 s.
    std::pair<std::int64_t, std::int32_t> NextState()
    {
        for (int waited = 0; waited < 1000; ++waited) {
            if (std::unique_ptr<PipeMessageBase> message = events.Pop()) {
                const auto& plain = static_cast<const PipeMessage&>(*message);
                EXPECT_EQ(plain.code, PipeMessageCode::NetworkState);
                return {plain.value64, plain.value2};
            }
            wxMilliSleep(10);
        }
        // No state the tests expect has negative numbers, so a timeout fails the caller's
        // comparison.
        return {-1, -1};
    }

    FakeNetwork network;
    SyncQueue<PipeMessageBase> events;
    // Owned by the fixture; null means there is nothing to stop.
    NlaThread* thread = nullptr;
};

using State = std::pair<std::int64_t, std::int32_t>;

// In a State the first number tells whether there is a connection and the second whether the
// internet is reachable.
TEST_F(NlaThreadTest, TheEventPathSendsTheStateAtStartAndEachChangeOfConnectivity)
{
    Start();
    // Taking this message before the first Set makes sure the monitor has read the initial state;
    // otherwise the change could overtake it.
    EXPECT_EQ(NextState(), State(0, 0)) << "sent at start though nothing is connected";
    network.Set(NLM_CONNECTIVITY_IPV4_NOTRAFFIC);
    EXPECT_EQ(NextState(), State(1, 0));
    EXPECT_TRUE(thread->IsConnected());
    EXPECT_FALSE(thread->IsInternetReachable());
    // A notice without a change of connectivity is no news.
    network.Set(NLM_CONNECTIVITY_IPV4_NOTRAFFIC);
    // The flags change while the pair stays (1, 0), and a message is still due. Should the monitor
    // see both calls of Set as one notice, the result is the same.
    network.Set(NLM_CONNECTIVITY_IPV6_INTERNET);
    EXPECT_EQ(NextState(), State(1, 0)) << "IPv6 internet alone is no internet";
    network.Set(NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET);
    // A message wrongly sent for the repeated notice would turn up here as a second (1, 0).
    EXPECT_EQ(NextState(), State(1, 1));
    EXPECT_TRUE(thread->IsInternetReachable());
    EXPECT_TRUE(events.IsEmpty());
}

TEST_F(NlaThreadTest, ThePollingPathLogsAListItCannotOpenAndSendsOnlyChanges)
{
    LogCapture log;
    // The event path's open fails, then the polling path's twice alike.
    network.failedOpens = {WSAENETDOWN, WSAENETDOWN, WSAENETDOWN};
    Start();
    // The retry waits 5 s; the stop ends the wait.
    for (int waited = 0; waited < 1000 && log.Text().empty(); ++waited)
        wxMilliSleep(10);
    // Ends the thread before the log and the queue are examined, so neither can grow during the
    // checks.
    thread->Delete();
    delete thread;
    // Keeps TearDown from deleting the thread a second time if an assertion below ends the test
    // early.
    thread = nullptr;
    const std::string text = log.Text();
    // 10050 is the value of WSAENETDOWN, which the factory set as the last error.
    const std::string line = "Unable to enumerate network connections: 10050";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_TRUE(events.IsEmpty()) << "nothing known, nothing sent";

    // Once open, polling sends nothing for an unchanged state.
    network.failedOpens = {WSAENETDOWN};
    // The single error fails the event path's open, and the polling path's open then succeeds.
    Start();
    // The fake's flags were already 0, so this is no change. A (0, 0) sent for it would arrive
    // ahead of the (1, 1) expected below.
    network.Set(NLM_CONNECTIVITY_DISCONNECTED);
    network.Set(NLM_CONNECTIVITY_IPV4_INTERNET);
    EXPECT_EQ(NextState(), State(1, 1));
    network.Set(NLM_CONNECTIVITY_IPV4_LOCALNETWORK);
    EXPECT_EQ(NextState(), State(1, 0));
}

// Netlink messages as the kernel sends them, one buffer.
class NetlinkBuffer {
public:
    // Appends one message with a zeroed area for attributes. NLMSG_SPACE pads the buffer for the
    // next header, while NLMSG_LENGTH records the unpadded size: an ifaddrmsg of 8 bytes gives 16
    // + 8 = 24 for both. The returned reference points into bytes and may dangle after the next
    // Add, whose resize can move the storage.
    template <typename Body>
    Body& Add(std::uint16_t type, const Body& body, size_t attributes = 0)
    {
        const size_t at = bytes.size();
        bytes.resize(at + NLMSG_SPACE(sizeof(Body) + attributes));
        auto* header = reinterpret_cast<nlmsghdr*>(bytes.data() + at);
        header->nlmsg_len = NLMSG_LENGTH(sizeof(Body) + attributes);
        header->nlmsg_type = type;
        std::memcpy(NLMSG_DATA(header), &body, sizeof body);
        return *static_cast<Body*>(NLMSG_DATA(header));
    }

    std::vector<char> bytes;
};

ifinfomsg Link(int index, unsigned flags)
{
    ifinfomsg link{};
    link.ifi_index = index;
    link.ifi_flags = flags;
    return link;
}

ifaddrmsg Address(int index, int family, unsigned char scope = RT_SCOPE_UNIVERSE)
{
    ifaddrmsg address{};
    address.ifa_index = std::uint32_t(index);
    address.ifa_family = std::uint8_t(family);
    address.ifa_scope = scope;
    return address;
}

// A destination length of 0 makes a default route; 24 makes one to a subnet.
rtmsg Route(int family, unsigned char destinationLength)
{
    rtmsg route{};
    route.rtm_family = std::uint8_t(family);
    route.rtm_dst_len = destinationLength;
    route.rtm_table = RT_TABLE_MAIN;
    route.rtm_type = RTN_UNICAST;
    return route;
}

// One reader is fed three buffers and keeps its facts between them, so each check builds on the
// links and addresses added earlier.
TEST(RouteTablesTest, ConnectedNeedsAnAddressOnALinkUpAndRunningAndInternetAnIPv4DefaultRoute)
{
    NetlinkBuffer buffer;
    buffer.Add(RTM_NEWLINK, Link(1, IFF_UP | IFF_RUNNING | IFF_LOOPBACK));
    buffer.Add(RTM_NEWLINK, Link(2, IFF_UP));
    buffer.Add(RTM_NEWLINK, Link(3, IFF_UP | IFF_RUNNING));
    buffer.Add(RTM_NEWADDR, Address(1, AF_INET));
    buffer.Add(RTM_NEWADDR, Address(2, AF_INET));
    buffer.Add(RTM_NEWADDR, Address(3, AF_INET6, RT_SCOPE_LINK));
    RouteTableReader reader;
    EXPECT_TRUE(reader.Add(buffer.bytes.data(), buffer.bytes.size()));
    EXPECT_EQ(ConnectivityFlagsOf(reader.Facts()), NLM_CONNECTIVITY_DISCONNECTED)
        << "loopback, a link not running and a link-local address reach no network";

    NetlinkBuffer more;
    // Link 3 now has an IPv4 address beyond link scope. Neither route gives internet: the first is
    // no default route, the second is not IPv4.
    more.Add(RTM_NEWADDR, Address(3, AF_INET));
    more.Add(RTM_NEWROUTE, Route(AF_INET, 24));
    more.Add(RTM_NEWROUTE, Route(AF_INET6, 0));
    EXPECT_TRUE(reader.Add(more.bytes.data(), more.bytes.size()));
    EXPECT_EQ(ConnectivityFlagsOf(reader.Facts()), NLM_CONNECTIVITY_IPV4_LOCALNETWORK);

    NetlinkBuffer last;
    last.Add(RTM_NEWROUTE, Route(AF_INET, 0));
    // The end marker makes Add return false, for no more to read; Failed tells this apart from an
    // error.
    last.Add(NLMSG_DONE, int(0));
    EXPECT_FALSE(reader.Add(last.bytes.data(), last.bytes.size()));
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(ConnectivityFlagsOf(reader.Facts()), NLM_CONNECTIVITY_IPV4_INTERNET);
}

TEST(RouteTablesTest, MessagesCutShortOrClaimingTooMuchEndTheWalk)
{
    NetlinkBuffer buffer;
    buffer.Add(RTM_NEWLINK, Link(3, IFF_UP | IFF_RUNNING));
    auto* header = reinterpret_cast<nlmsghdr*>(buffer.bytes.data());
    // The message is 16 + 16 = 32 bytes, so this tries each cut from 0 to 31. Add stays true, as
    // no end marker was seen.
    for (size_t size = 0; size < buffer.bytes.size(); ++size) {
        RouteTableReader reader;
        EXPECT_TRUE(reader.Add(buffer.bytes.data(), size));
    }
    header->nlmsg_len = 0xFFFFFFF0u;
    RouteTableReader reader;
    EXPECT_TRUE(reader.Add(buffer.bytes.data(), buffer.bytes.size()));
    // A header too short for its body is passed over.
    header->nlmsg_len = NLMSG_LENGTH(2);
    EXPECT_TRUE(reader.Add(buffer.bytes.data(), buffer.bytes.size()));
    EXPECT_EQ(ConnectivityFlagsOf(reader.Facts()), NLM_CONNECTIVITY_DISCONNECTED);
}

TEST(RouteTablesTest, TheMachinesOwnTablesCanBeRead)
{
    const std::unique_ptr<NetworkList> list = OpenNetworkList();
    ASSERT_TRUE(list);
    // Starts with all bits set, so a call that succeeds without writing the flags fails the mask
    // check below.
    DWORD flags = 0xFFFFFFFF;
    EXPECT_TRUE(list->GetConnectivity(&flags));
    EXPECT_EQ(flags & ~DWORD(0x0661), 0u);
    // The machine's network may change at any moment, so both None and Changed are accepted.
    EXPECT_NE(list->WaitForChange(0), NetworkChange::Failed);
}

} // namespace
