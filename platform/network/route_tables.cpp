/*
 * Collects the messages of a netlink dump into link flags, a list of addresses and two
 * default-route marks, then condenses them into NetworkFacts. The caller passes buffers to Add for
 * as long as it returns true. Addresses are matched to their links only in Facts, so the two kinds
 * may arrive in either order. After an error message Failed is true, while Facts still returns
 * what was gathered up to then.
 */
#include "platform/network/route_tables.h"

#include <cstdint>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

namespace {

// A default route of the main table that carries traffic.
bool IsDefaultRoute(const nlmsghdr* message)
{
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return false;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
    // A prefix length of 0 matches every destination. Routes of other types, such as unreachable
    // or blackhole, can be default routes too but deliver nothing.
    if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST)
        return false;
    // rtm_table has only eight bits; a larger table number comes in the RTA_TABLE attribute, which
    // therefore wins when it is present.
    unsigned table = route->rtm_table;
    int length = int(RTM_PAYLOAD(message));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
            table = *static_cast<const std::uint32_t*>(RTA_DATA(attribute));
    }
    return table == RT_TABLE_MAIN;
}

} // namespace

bool RouteTableReader::Add(const void* data, size_t size)
{
    // NLMSG_OK checks each header and its length against what is left.
    int left = size > size_t(INT32_MAX) ? INT32_MAX : int(size);
    // NLMSG_NEXT also lowers left by the aligned message length, so each check covers only the
    // bytes not yet walked.
    for (auto* message = static_cast<const nlmsghdr*>(data); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
        switch (message->nlmsg_type) {
        case NLMSG_DONE:
            return false;
        case NLMSG_ERROR:
            failed = true;
            return false;
        case RTM_NEWLINK:
            if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))) {
                const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
                linkFlags[link->ifi_index] = link->ifi_flags;
            }
            break;
        case RTM_NEWADDR:
            if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(ifaddrmsg))) {
                const auto* address = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
                // Link-local and host addresses reach no network.
                if (address->ifa_scope < RT_SCOPE_LINK)
                    addresses.push_back({int(address->ifa_index), address->ifa_family});
            }
            break;
        case RTM_NEWROUTE:
            if (IsDefaultRoute(message)) {
                const int family = static_cast<const rtmsg*>(NLMSG_DATA(message))->rtm_family;
                ipv4DefaultRoute |= family == AF_INET;
                ipv6DefaultRoute |= family == AF_INET6;
            }
            break;
        default:
            break;
        }
    }
    return true;
}

NetworkFacts RouteTableReader::Facts() const
{
    NetworkFacts facts;
    for (const Address& address : addresses) {
        const auto link = linkFlags.find(address.linkIndex);
        // An address whose link was not reported counts for nothing, as its state is unknown.
        if (link == linkFlags.end())
            continue;
        const unsigned flags = link->second;
        if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0 || (flags & IFF_LOOPBACK) != 0)
            continue;
        facts.ipv4Address |= address.family == AF_INET;
        facts.ipv6Address |= address.family == AF_INET6;
    }
    facts.ipv4DefaultRoute = ipv4DefaultRoute;
    facts.ipv6DefaultRoute = ipv6DefaultRoute;
    return facts;
}
