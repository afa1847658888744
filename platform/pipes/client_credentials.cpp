#include "platform/pipes/client_credentials.h"

#include "platform/drives/name_encoding.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <unistd.h>

namespace {

// The id of the group named name, by the group database alone.
bool FindGroupId(const std::string& name, gid_t& id)
{
    group entry{};
    std::vector<char> buffer(1024);
    for (;;) {
        group* found = nullptr;
        const int error = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found)
            return false;
        id = found->gr_gid;
        return true;
    }
}

} // namespace

bool IsAdministratorClient(const PipeClientCredentials& client, const std::wstring& administratorsGroup)
{
    if (client.userId == 0)
        return true;
    gid_t administrators;
    if (!FindGroupId(ToUtf8(administratorsGroup), administrators))
        return false;
    return client.groupId == administrators ||
           std::find(client.groups.begin(), client.groups.end(), DWORD(administrators)) != client.groups.end();
}

PipeClientCredentials GetProcessCredentials()
{
    PipeClientCredentials self{DWORD(getpid()), DWORD(geteuid()), DWORD(getegid()), {}};
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? size_t(count) : 0);
    if (count > 0 && getgroups(count, groups.data()) == count)
        self.groups.assign(groups.begin(), groups.end());
    return self;
}
