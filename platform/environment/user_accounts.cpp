/*
 * Lists accounts from the password database, or from a replacement source when one is set, and
 * reduces them to one profile per uid. ListUserProfiles gets its accounts through
 * ListUserAccounts, so a replaced source steers both. One mutex guards the source pointer, the
 * other the process-wide enumeration.
 */
#include "platform/environment/user_accounts.h"

#include "platform/drives/drive_map.h"
#include "platform/identity/identity.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/stat.h>

namespace {

constexpr uid_t FirstUserUid = 1000;
constexpr uid_t NobodyUid = 65534;

std::mutex sourceMutex;
// Shared so that a caller can use a replaced source outside the lock while a
// test swaps it.
std::shared_ptr<const std::function<std::vector<UserAccount>()>> replacedSource;

// getpwent_r walks one enumeration state per process.
std::mutex databaseMutex;

std::vector<UserAccount> ReadPasswordDatabase()
{
    std::lock_guard lock(databaseMutex);
    std::vector<UserAccount> accounts;
    std::vector<char> buffer(4096);
    setpwent();
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles from 4096 bytes up to 1 MiB; an entry that does not fit even then
        // ends the list below.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            // The entry is read again with the larger buffer.
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An error ends the walk as the end of the database does: the accounts read so far are
        // returned.
        if (error != 0 || !found)
            break;
        accounts.push_back(UserAccount{found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir});
    }
    endpwent();
    return accounts;
}

bool IsUserUid(uid_t uid)
{
    return uid == 0 || (uid >= FirstUserUid && uid != NobodyUid && uid != static_cast<uid_t>(-1));
}

bool IsHomeFolder(const std::string& home)
{
    struct stat status;
    return !home.empty() && home != "/" && home.front() == '/' && stat(home.c_str(), &status) == 0 &&
           S_ISDIR(status.st_mode);
}

} // namespace

std::vector<UserAccount> ListUserAccounts()
{
    // The copy keeps the source alive while it runs outside the lock, so a source may itself call
    // SetUserAccountSource without a deadlock.
    std::shared_ptr<const std::function<std::vector<UserAccount>()>> source;
    {
        std::lock_guard lock(sourceMutex);
        source = replacedSource;
    }
    return source ? (*source)() : ReadPasswordDatabase();
}

void SetUserAccountSource(std::function<std::vector<UserAccount>()> source)
{
    std::lock_guard lock(sourceMutex);
    replacedSource = source ? std::make_shared<const std::function<std::vector<UserAccount>()>>(std::move(source))
                            : nullptr;
}

std::vector<UserProfile> ListUserProfiles()
{
    std::vector<UserProfile> profiles;
    std::set<uid_t> seen;
    for (const UserAccount& account : ListUserAccounts()) {
        // The uid is claimed last, so an account without a usable home does not use it up: of two
        // accounts with uid 1000, the second gets the profile when the first one's home is
        // missing.
        if (!IsUserUid(account.uid) || !IsHomeFolder(account.home) || !seen.insert(account.uid).second)
            continue;
        std::wstring folder;
        if (!FromPosixPath(account.home, folder))
            continue;
        while (folder.size() > 3 && folder.back() == L'\\')
            folder.pop_back();
        profiles.push_back(UserProfile{account, GetUserSid(account.uid), folder});
    }
    return profiles;
}
