/*
 * Reports network connectivity from the kernel's routing data over netlink. GetConnectivity opens
 * a socket of its own, dumps links, addresses and routes into one reader and reduces the facts to
 * flags. WaitForChange watches a second, long-lived socket that is subscribed to change notices
 * and only tells that something changed, so the caller queries again. OpenNetworkList creates this
 * list unless a replacement factory is set.
 */
#include "platform/network/network_list.h"

#include "platform/base/last_error.h"
#include "platform/network/route_tables.h"
#include "platform/sockets/socket_errors.h"

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A dump never waits longer for the kernel than this.
constexpr time_t kDumpTimeoutSeconds = 5;
constexpr unsigned kNoticeGroups =
    RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;

int OpenRouteSocket(unsigned groups)
{
    // A socket with groups receives notices and must not block while it is drained; one without
    // serves dumps, which wait for their replies.
    const int flags = SOCK_RAW | SOCK_CLOEXEC | (groups != 0 ? SOCK_NONBLOCK : 0);
    const int route = socket(AF_NETLINK, flags, NETLINK_ROUTE);
    if (route < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (bind(route, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, and callers read the error of bind from it.
        const int error = errno;
        close(route);
        errno = error;
        return -1;
    }
    return route;
}

// Receives one buffer from the kernel (messages from anyone else are
// dropped); the byte count, or -1 with errno set.
ssize_t ReceiveFromKernel(int route, void* buffer, size_t size, int flags)
{
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderSize = sizeof sender;
        const ssize_t received =
            recvfrom(route, buffer, size, flags, reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (received < 0 && errno == EINTR)
            continue;
        // Port id 0 is the kernel; other processes can send to a netlink socket too.
        if (received >= 0 && sender.nl_pid != 0)
            continue;
        return received;
    }
}

// Sends one dump request and feeds the replies to reader until it wants no more. Returns false
// with errno set, since the caller derives the last error from it.
bool Dump(int route, std::uint16_t type, std::uint32_t sequence, RouteTableReader& reader)
{
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtgen_family = AF_UNSPEC;
    if (send(route, &request, request.header.nlmsg_len, 0) < 0)
        return false;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t received = ReceiveFromKernel(route, buffer, sizeof buffer, 0);
        if (received <= 0) {
            if (received == 0)
                errno = EPROTO;
            return false;
        }
        // Add returns false both at the end of the dump and on bad data; Failed tells the two
        // apart.
        if (!reader.Add(buffer, size_t(received))) {
            if (reader.Failed()) {
                errno = EPROTO;
                return false;
            }
            return true;
        }
    }
}

// Owns the notices socket. It is subscribed from the start, so changes that happen between two
// waits are queued and seen by the next one.
class RouteNetworkList : public NetworkList {
public:
    explicit RouteNetworkList(int notices) : notices(notices) {}
    ~RouteNetworkList() override { close(notices); }

    BOOL GetConnectivity(DWORD* flags) override
    {
        const int route = OpenRouteSocket(0);
        if (route < 0)
            return Fail();
        const timeval limit{kDumpTimeoutSeconds, 0};
        // When the limit runs out, recvfrom fails with EAGAIN, which ends the dump as a failure
        // instead of blocking for good.
        setsockopt(route, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        RouteTableReader reader;
        // The first dump that fails stops the rest; facts from an incomplete read are not used.
        const bool read = Dump(route, RTM_GETLINK, ++sequence, reader) &&
                          Dump(route, RTM_GETADDR, ++sequence, reader) &&
                          Dump(route, RTM_GETROUTE, ++sequence, reader);
        const int error = errno;
        close(route);
        if (!read) {
            errno = error;
            return Fail();
        }
        *flags = ConnectivityFlagsOf(reader.Facts());
        return TRUE;
    }

    NetworkChange WaitForChange(DWORD milliseconds) override
    {
        pollfd wait{notices, POLLIN, 0};
        // poll takes an int and treats a negative one as no limit, so larger values, 0xFFFFFFFF
        // among them, are cut to 0x7FFFFFFF ms, about 24.8 days.
        const int ready = poll(&wait, 1, int(milliseconds > 0x7FFFFFFF ? 0x7FFFFFFF : milliseconds));
        if (ready < 0) {
            if (errno == EINTR)
                return NetworkChange::None;
            Fail();
            return NetworkChange::Failed;
        }
        bool changed = false;
        alignas(nlmsghdr) char buffer[8192];
        // Drains everything queued, so that a burst of notices is reported as one change. After a
        // timeout the first receive finds nothing and the result is None.
        for (;;) {
            const ssize_t received = ReceiveFromKernel(notices, buffer, sizeof buffer, MSG_DONTWAIT);
            if (received > 0 || (received < 0 && errno == ENOBUFS)) {
                // ENOBUFS: notices were lost, so something changed.
                changed = true;
                continue;
            }
            if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                Fail();
                return NetworkChange::Failed;
            }
            return changed ? NetworkChange::Changed : NetworkChange::None;
        }
    }

private:
    // Reads errno, so it must be called before anything else can change it.
    static BOOL Fail()
    {
        SetLastError(DWORD(WinsockErrorFromErrno(errno)));
        return FALSE;
    }

    const int notices;
    std::uint32_t sequence = 0;
};

std::mutex factoryMutex;
std::function<std::unique_ptr<NetworkList>()> replacedFactory; // guarded by factoryMutex

} // namespace

DWORD ConnectivityFlagsOf(const NetworkFacts& facts)
{
    // The families are judged apart, and a default route counts only with an address: IPv4 with
    // both and IPv6 with just an address give IPV4_INTERNET and IPV6_LOCALNETWORK together.
    DWORD flags = NLM_CONNECTIVITY_DISCONNECTED;
    if (facts.ipv4Address)
        flags |= facts.ipv4DefaultRoute ? NLM_CONNECTIVITY_IPV4_INTERNET : NLM_CONNECTIVITY_IPV4_LOCALNETWORK;
    if (facts.ipv6Address)
        flags |= facts.ipv6DefaultRoute ? NLM_CONNECTIVITY_IPV6_INTERNET : NLM_CONNECTIVITY_IPV6_LOCALNETWORK;
    return flags;
}

std::unique_ptr<NetworkList> OpenNetworkList()
{
    std::function<std::unique_ptr<NetworkList>()> factory;
    {
        std::lock_guard lock(factoryMutex);
        // Copied so that the factory runs without the lock and may itself call
        // SetNetworkListFactory.
        factory = replacedFactory;
    }
    if (factory)
        return factory();
    const int notices = OpenRouteSocket(kNoticeGroups);
    if (notices < 0) {
        SetLastError(DWORD(WinsockErrorFromErrno(errno)));
        return nullptr;
    }
    return std::make_unique<RouteNetworkList>(notices);
}

void SetNetworkListFactory(std::function<std::unique_ptr<NetworkList>()> factory)
{
    std::lock_guard lock(factoryMutex);
    // An empty function brings back the netlink list; lists already opened are not affected.
    replacedFactory = std::move(factory);
}
