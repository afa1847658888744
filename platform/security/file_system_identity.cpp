/*
 * Looks up accounts and groups in the system databases and switches the calling thread's
 * file-system credentials for the life of a scope object. A lookup fills a FileSystemUser, which
 * the constructor of FileSystemIdentity applies: supplementary groups, then gid, then uid. It
 * keeps the previous values, and the destructor puts them back. Construction and destruction must
 * therefore happen on the same thread, since the credentials belong to the thread.
 */
#include "platform/security/file_system_identity.h"

#include "platform/base/last_error.h"
#include "platform/drives/name_encoding.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The C library's setgroups changes every thread of the process; the
// system call itself changes the calling thread only.
bool SetThreadGroups(const std::vector<DWORD>& groups)
{
    const std::vector<gid_t> list(groups.begin(), groups.end());
    return syscall(SYS_setgroups, list.size(), list.data()) == 0;
}

std::vector<DWORD> ThreadGroups()
{
    // A size of 0 only asks for the number of groups, which sizes the list for the second call.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> list(count > 0 ? size_t(count) : 0);
    if (count > 0 && getgroups(count, list.data()) != count)
        list.clear();
    return std::vector<DWORD>(list.begin(), list.end());
}

// setfsuid and setfsgid answer the previous value; an invalid id changes nothing.
DWORD CurrentFileSystemUser()
{
    return DWORD(setfsuid(uid_t(-1)));
}

DWORD CurrentFileSystemGroup()
{
    return DWORD(setfsgid(gid_t(-1)));
}

} // namespace

BOOL LookupFileSystemUser(DWORD userId, FileSystemUser& user)
{
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(uid_t(userId), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        SetLastError(ERROR_NO_SUCH_USER);
        return FALSE;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When the list is too small, getgrouplist puts the needed number in count. With 70 groups the
    // first call fails at 64 slots, and the second has 70; with 3 groups, the resize below trims
    // 64 to 3.
    while (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
        groups.resize(size_t(count));
    groups.resize(size_t(count));
    user.userId = userId;
    user.groupId = found->pw_gid;
    user.groups.assign(groups.begin(), groups.end());
    // The strings of found lie in buffer, so they are copied out before it goes.
    user.name = found->pw_name;
    user.home = found->pw_dir;
    return TRUE;
}

BOOL LookupGroupId(const std::wstring& name, DWORD& groupId)
{
    const std::string groupName = ToUtf8(name);
    group entry{};
    std::vector<char> buffer(1024);
    for (;;) {
        group* found = nullptr;
        const int error = getgrnam_r(groupName.c_str(), &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles from 1 KiB up to 1 MiB; an entry too large even for that ends as
        // ERROR_NO_SUCH_GROUP.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found) {
            SetLastError(ERROR_NO_SUCH_GROUP);
            return FALSE;
        }
        groupId = found->gr_gid;
        return TRUE;
    }
}

FileSystemIdentity::FileSystemIdentity(const FileSystemUser& user)
{
    if (user.userId == geteuid()) {
        // switched stays false, so the destructor leaves the thread alone.
        taken = true;
        return;
    }
    if (geteuid() != 0) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return;
    }
    previousGroups = ThreadGroups();
    // Groups first, so that a refused change leaves the thread as it was.
    if (!SetThreadGroups(user.groups)) {
        FailWithErrno();
        return;
    }
    // Set before the ids are tried, so that the destructor also undoes a change that took only
    // partly.
    switched = true;
    previousGroupId = DWORD(setfsgid(gid_t(user.groupId)));
    previousUserId = DWORD(setfsuid(uid_t(user.userId)));
    // setfsuid and setfsgid report no failure, so the ids are read back and compared.
    taken = CurrentFileSystemUser() == user.userId && CurrentFileSystemGroup() == user.groupId;
    if (!taken)
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
}

FileSystemIdentity::~FileSystemIdentity()
{
    if (!switched)
        return;
    const DWORD error = GetLastError();
    // Back to uid 0, the kernel raises the file capabilities again.
    setfsuid(uid_t(previousUserId));
    setfsgid(gid_t(previousGroupId));
    SetThreadGroups(previousGroups);
    SetLastError(error);
}
