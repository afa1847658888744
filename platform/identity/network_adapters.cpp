/*
 * Lists the machine's physical network adapters in the Windows adapter-info layout. The interfaces
 * come from getifaddrs, with sysfs telling which are virtual, or from a replacement source set
 * under the mutex. GetAdaptersInfo filters that list, sorts it by name so that the order does not
 * depend on the system's, and writes it as a linked array into the caller's buffer. A caller can
 * ask for the size first and for the data in a second call.
 */
#include "platform/identity/identity.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <string>
#include <sys/socket.h>

namespace {

std::mutex sourceMutex;
// Shared so that a caller can use a replaced source outside the lock while a
// test swaps it.
std::shared_ptr<const std::function<std::vector<NetworkInterface>()>> replacedSource;

// The kernel keeps software-made devices below /sys/devices/virtual/net.
bool IsKernelVirtualDevice(const std::string& name)
{
    // The class entry is a symbolic link, so it must be resolved before the path shows where the
    // device lives. Given a null buffer, realpath allocates the result, hence the free below. A
    // name that does not resolve counts as not virtual.
    char* device = realpath(("/sys/class/net/" + name).c_str(), nullptr);
    if (!device)
        return false;
    const bool isVirtual = std::strstr(device, "/devices/virtual/") != nullptr;
    std::free(device);
    return isVirtual;
}

// One entry per interface: the link-layer (AF_PACKET) entries of getifaddrs.
std::vector<NetworkInterface> ListSystemInterfaces()
{
    std::vector<NetworkInterface> interfaces;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return interfaces;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        NetworkInterface item;
        item.name = entry->ifa_name;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        item.virtualDevice = IsKernelVirtualDevice(item.name);
        // sll_addr holds 8 bytes while sll_halen is a separately reported length, so the clamp
        // keeps the copy within the array.
        const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
        item.address.assign(link->sll_addr, link->sll_addr + length);
        interfaces.push_back(std::move(item));
    }
    freeifaddrs(list);
    return interfaces;
}

std::vector<NetworkInterface> ListInterfaces()
{
    std::shared_ptr<const std::function<std::vector<NetworkInterface>()>> source;
    {
        std::lock_guard lock(sourceMutex);
        // The copied pointer keeps the source alive after the lock is released, so a source may
        // run long or even call SetNetworkInterfaceSource without a deadlock.
        source = replacedSource;
    }
    return source ? (*source)() : ListSystemInterfaces();
}

bool IsPhysicalAdapter(const NetworkInterface& candidate)
{
    const auto& address = candidate.address;
    return !candidate.loopback && !candidate.virtualDevice && !IsVirtualInterfaceName(candidate.name) &&
           candidate.name.size() <= MAX_ADAPTER_NAME_LENGTH && !address.empty() &&
           address.size() <= MAX_ADAPTER_ADDRESS_LENGTH &&
           std::any_of(address.begin(), address.end(), [](BYTE b) { return b != 0; });
}

} // namespace

bool IsVirtualInterfaceName(std::string_view name)
{
    if (name == "lo")
        return true;
    static constexpr std::string_view prefixes[] = {
        "veth", "docker", "br-", "virbr", "tun", "tap", "ifb", "vnet", "vboxnet", "vmnet",
        "lxcbr", "lxdbr", "cni", "flannel", "cali", "kube-", "podman", "wg", "zt",
    };
    // substr stops at the end of a short name, which then fails to match. The dash matters:
    // br-12ab matches, br0 does not.
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [name](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; });
}

DWORD GetAdaptersInfo(IP_ADAPTER_INFO* adapterInfo, DWORD* size)
{
    if (!size)
        return ERROR_INVALID_PARAMETER;
    std::vector<NetworkInterface> adapters = ListInterfaces();
    std::erase_if(adapters, [](const NetworkInterface& candidate) { return !IsPhysicalAdapter(candidate); });
    if (adapters.empty())
        return ERROR_NO_DATA;
    std::sort(adapters.begin(), adapters.end(),
              [](const NetworkInterface& a, const NetworkInterface& b) { return a.name < b.name; });

    const size_t needed = adapters.size() * sizeof(IP_ADAPTER_INFO);
    // With two adapters and a null buffer, *size becomes 2 * sizeof(IP_ADAPTER_INFO) and no entry
    // is written. Each call lists the interfaces anew, so a second call can overflow again if an
    // adapter appeared in between.
    if (!adapterInfo || *size < needed) {
        *size = static_cast<DWORD>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    for (size_t i = 0; i < adapters.size(); ++i) {
        IP_ADAPTER_INFO& entry = adapterInfo[i];
        entry = IP_ADAPTER_INFO{};
        entry.Next = i + 1 < adapters.size() ? &adapterInfo[i + 1] : nullptr;
        // copy adds no terminator and checks no bound; it relies on the entry zeroed above and on
        // the length limit in IsPhysicalAdapter.
        adapters[i].name.copy(entry.AdapterName, adapters[i].name.size());
        entry.AddressLength = static_cast<DWORD>(adapters[i].address.size());
        std::copy(adapters[i].address.begin(), adapters[i].address.end(), entry.Address);
    }
    return ERROR_SUCCESS;
}

void SetNetworkInterfaceSource(std::function<std::vector<NetworkInterface>()> source)
{
    std::lock_guard lock(sourceMutex);
    if (source)
        replacedSource = std::make_shared<const std::function<std::vector<NetworkInterface>()>>(std::move(source));
    else
        replacedSource.reset();
}
