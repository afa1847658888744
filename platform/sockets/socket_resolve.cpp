/*
 * Looks up a host with getaddrinfo, copies its IPv4 results into SocketAddress values, and prints
 * such a value as text. The copies outlive the resolver's own list, which is freed before the
 * function returns. Lookup failures have their own numbers, so they go through a separate mapping.
 */
#include "platform/sockets/socket_errors.h"
#include "platform/sockets/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace {

int WinsockErrorFromLookup(int result)
{
    switch (result) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_MEMORY: return WSAENOBUFS;
    // Here the real reason is in errno, so this must run before another library call changes it.
    case EAI_SYSTEM: return WinsockErrorFromErrno(errno);
    default: return WSANO_RECOVERY;
    }
}

} // namespace

int ResolveHostAddresses(const std::string& host, int port, std::vector<SocketAddress>& addresses)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list an address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (result != 0) {
        const int error = WinsockErrorFromLookup(result);
        WSASetLastError(error);
        return error;
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        SocketAddress address;
        // An address too large for the buffer is skipped, not cut.
        if (entry->ai_addrlen > sizeof address.bytes)
            continue;
        std::memcpy(address.bytes, entry->ai_addr, entry->ai_addrlen);
        address.length = unsigned(entry->ai_addrlen);
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    if (addresses.empty()) {
        WSASetLastError(WSANO_DATA);
        return WSANO_DATA;
    }
    return 0;
}

std::wstring FormatSocketAddress(const SocketAddress& address)
{
    sockaddr_in in{};
    // A default SocketAddress has length 0 and stops here, before its unset bytes are read.
    if (address.length != sizeof in)
        return std::wstring();
    std::memcpy(&in, address.bytes, sizeof in);
    if (in.sin_family != AF_INET)
        return std::wstring();
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) == nullptr)
        return std::wstring();
    // The port is held in network byte order: the bytes 01 BB are 443.
    const std::string shown = std::string(text) + ":" + std::to_string(ntohs(in.sin_port));
    return std::wstring(shown.begin(), shown.end());
}
