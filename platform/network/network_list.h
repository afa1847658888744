// Network connectivity, as the Network List Manager and the network
// location lookup report it, read from the kernel's routing tables over a
// netlink route socket: links, addresses and routes. A network exists while
// a link other than the loopback is up and running and holds an address;
// the internet is reachable while an IPv4 default route exists (an IPv6
// default route is reported as IPv6 internet, which the service does not
// count). The socket also carries the kernel's notices of every change of
// links, addresses and routes, which mark the facts as worth reading again.
//
// Thread-safety: one NetworkList belongs to one thread. The factory may be
// replaced from any thread (for tests).
#pragma once

#include "platform/base/win_types.h"

#include <functional>
#include <memory>

// NLM_CONNECTIVITY flags.
constexpr DWORD NLM_CONNECTIVITY_DISCONNECTED = 0x0000;
constexpr DWORD NLM_CONNECTIVITY_IPV4_NOTRAFFIC = 0x0001;
constexpr DWORD NLM_CONNECTIVITY_IPV6_NOTRAFFIC = 0x0002;
constexpr DWORD NLM_CONNECTIVITY_IPV4_LOCALNETWORK = 0x0020;
constexpr DWORD NLM_CONNECTIVITY_IPV4_INTERNET = 0x0040;
constexpr DWORD NLM_CONNECTIVITY_IPV6_LOCALNETWORK = 0x0200;
constexpr DWORD NLM_CONNECTIVITY_IPV6_INTERNET = 0x0400;

// What the routing tables say, before it becomes flags.
struct NetworkFacts {
    bool ipv4Address = false; // on a link up and running, not the loopback
    bool ipv6Address = false;
    bool ipv4DefaultRoute = false;
    bool ipv6DefaultRoute = false;
};

// The flags for facts: local network or internet per family with an
// address, internet when the family also has a default route.
DWORD ConnectivityFlagsOf(const NetworkFacts& facts);

enum class NetworkChange {
    None,    // no notice within the wait
    Changed, // a notice came (the facts may still be the same)
    Failed,  // the wait itself failed; the last error says why
};

class NetworkList {
public:
    virtual ~NetworkList() = default;

    // The connectivity flags now; FALSE with the last error set when the
    // tables cannot be read.
    virtual BOOL GetConnectivity(DWORD* flags) = 0;
    // Waits at most milliseconds (0: only looks) for a notice of change
    // since the last call.
    virtual NetworkChange WaitForChange(DWORD milliseconds) = 0;
};

// Opens the route socket and subscribes to its notices; null with the
// last error (a Winsock code) when no socket can be had.
std::unique_ptr<NetworkList> OpenNetworkList();

// Replaces what OpenNetworkList returns; an empty function restores the
// kernel's tables. For tests only.
void SetNetworkListFactory(std::function<std::unique_ptr<NetworkList>()> factory);
