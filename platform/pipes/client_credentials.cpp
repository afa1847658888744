/*
 * Judges from captured ids whether a pipe client counts as administrator, and captures the same
 * set of ids for the calling process.
 */
#include "platform/pipes/client_credentials.h"

#include "platform/security/file_system_identity.h"

#include <algorithm>
#include <unistd.h>

bool IsAdministratorClient(const PipeClientCredentials& client, const std::wstring& administratorsGroup)
{
    if (client.userId == 0)
        return true;
    DWORD administrators;
    if (!LookupGroupId(administratorsGroup, administrators))
        return false;
    return client.groupId == administrators ||
           std::find(client.groups.begin(), client.groups.end(), administrators) != client.groups.end();
}

PipeClientCredentials GetProcessCredentials()
{
    PipeClientCredentials self{DWORD(getpid()), DWORD(geteuid()), DWORD(getegid()), {}};
    // The first call only asks for the number of groups; if the second fails or returns another
    // number, the list stays empty.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? size_t(count) : 0);
    if (count > 0 && getgroups(count, groups.data()) == count)
        self.groups.assign(groups.begin(), groups.end());
    return self;
}
