#include "platform/pipes/client_credentials.h"

#include "platform/drives/name_encoding.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <vector>

namespace {

// Runs a reentrant account lookup with a buffer that grows until the entry fits.
template <typename Entry, typename Lookup>
bool LookUpEntry(Entry& entry, std::vector<char>& buffer, Lookup lookup)
{
    buffer.resize(1024);
    for (;;) {
        Entry* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (error != ERANGE || buffer.size() >= (1u << 20))
            return error == 0 && found;
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

bool IsAdministratorAccount(DWORD userId, const std::wstring& administratorsGroup)
{
    if (userId == 0)
        return true;
    const std::string groupName = ToUtf8(administratorsGroup);
    group groupEntry{};
    std::vector<char> groupBuffer;
    if (!LookUpEntry(groupEntry, groupBuffer, [&](group* entry, char* buffer, size_t size, group** found) {
            return getgrnam_r(groupName.c_str(), entry, buffer, size, found);
        }))
        return false;
    passwd account{};
    std::vector<char> accountBuffer;
    if (!LookUpEntry(account, accountBuffer, [&](passwd* entry, char* buffer, size_t size, passwd** found) {
            return getpwuid_r(userId, entry, buffer, size, found);
        }))
        return false;
    // The primary group and every group that lists the account.
    int count = 32;
    std::vector<gid_t> groups(count);
    while (getgrouplist(account.pw_name, account.pw_gid, groups.data(), &count) < 0)
        groups.resize(count);
    groups.resize(count);
    return std::find(groups.begin(), groups.end(), groupEntry.gr_gid) != groups.end();
}
