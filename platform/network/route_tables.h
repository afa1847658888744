// The parser of the kernel's routing-table dumps (netlink route messages of
// links, addresses and routes) into the facts of network_list.h. It takes
// any bytes: a message that is cut short or too small for its header ends
// the walk of its buffer, and attributes outside their message are ignored.
//
// Thread-safety: none; one reader per dump.
#pragma once

#include "platform/network/network_list.h"

#include <cstddef>
#include <map>
#include <vector>

class RouteTableReader {
public:
    // One buffer of netlink messages as received. False once the dump's
    // end (NLMSG_DONE) or an error message was seen in it.
    bool Add(const void* data, size_t size);
    // True when the dump ended in an error message.
    bool Failed() const { return failed; }

    NetworkFacts Facts() const;

private:
    struct Address {
        int linkIndex;
        int family;
    };

    std::map<int, unsigned> linkFlags;
    std::vector<Address> addresses;
    bool ipv4DefaultRoute = false;
    bool ipv6DefaultRoute = false;
    bool failed = false;
};
