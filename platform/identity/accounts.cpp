/*
 * Translates between Linux uids, account names and SIDs. Names go through the password database,
 * both directions sharing FindPasswordEntry; SIDs are computed from the uid and the account
 * domain's SID without asking the database. GetSidUser can therefore succeed for a uid that has no
 * account, and LookupAccountSid fails only at its second step.
 */
#include "platform/identity/identity.h"

#include "platform/base/last_error.h"
#include "platform/drives/name_encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t FirstUserRid = 1000;

// Runs a reentrant password-database query with a buffer that grows until
// the entry fits. ERROR_NONE_MAPPED when there is no such entry.
template <typename Query>
bool FindPasswordEntry(Query query, std::string& name, uid_t& uid)
{
    // Doubles from 1 KiB while the entry does not fit, up to 1 MiB; an ERANGE at that size is
    // reported as an error like others.
    std::vector<char> buffer(1024);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = query(&entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // Some C libraries report a missing entry as an error rather than as no result.
    if (error != 0 && error != ENOENT && error != ESRCH) {
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    // An error of 0 with a null result is the standard way to say that no entry matched.
    if (error != 0 || !found) {
        SetLastError(ERROR_NONE_MAPPED);
        return false;
    }
    // Copied out here because the entry's strings lie in buffer, which is gone after the return.
    name = found->pw_name;
    uid = found->pw_uid;
    return true;
}

bool FindAccountName(uid_t uid, std::string& name)
{
    uid_t ignored = 0;
    return FindPasswordEntry([uid](passwd* entry, char* buffer, size_t size,
                                   passwd** found) { return getpwuid_r(uid, entry, buffer, size, found); },
                             name, ignored);
}

bool FindAccountUid(const std::string& name, uid_t& uid)
{
    std::string ignored;
    return FindPasswordEntry([&name](passwd* entry, char* buffer, size_t size,
                                     passwd** found) { return getpwnam_r(name.c_str(), entry, buffer, size, found); },
                             ignored, uid);
}

SidBytes BinarySid(const std::wstring& text)
{
    SidBytes sid;
    ConvertStringSidToSid(text, sid);
    return sid;
}

} // namespace

std::wstring GetUserSid(uid_t uid)
{
    if (uid == 0)
        return LocalSystemSid;
    // uid 1000 gets relative id 2000. The sum wraps at 32 bits: uid 4294967295 gets 999.
    return GetAccountDomainSid() + L"-" + std::to_wstring(std::uint32_t(FirstUserRid + uid));
}

bool GetSidUser(std::wstring_view sid, uid_t& uid)
{
    SidBytes wanted;
    if (!ConvertStringSidToSid(sid, wanted))
        return false;
    if (wanted == BinarySid(LocalSystemSid)) {
        uid = 0;
        return true;
    }
    // The domain's identifier authority and sub-authorities, then one more:
    // the relative id.
    const SidBytes domain = BinarySid(GetAccountDomainSid());
    // The domain's four sub-authorities make 24 bytes, a user's five 28. The count in byte 1
    // differs by one and is compared apart; the rest must match from byte 2 on. The size test
    // comes first and keeps the later reads within wanted.
    const bool inDomain = wanted.size() == domain.size() + 4 && wanted[1] == domain[1] + 1 &&
                          std::equal(domain.begin() + 2, domain.end(), wanted.begin() + 2);
    if (inDomain) {
        const BYTE* last = wanted.data() + domain.size();
        // Little-endian: the bytes D0 07 00 00 are 2000, so uid 1000.
        const std::uint32_t rid = std::uint32_t(last[0]) | std::uint32_t(last[1]) << 8 |
                                  std::uint32_t(last[2]) << 16 | std::uint32_t(last[3]) << 24;
        // Relative id 1000 would mean uid 0, which already has LocalSystem's SID; refusing it
        // keeps one SID per uid.
        if (rid != FirstUserRid) {
            // Wraps back as GetUserSid wrapped: relative id 500 gives uid 4294966796, whose SID
            // ends in 500 again.
            uid = static_cast<uid_t>(rid - FirstUserRid);
            return true;
        }
    }
    SetLastError(ERROR_NONE_MAPPED);
    return false;
}

std::wstring GetCurrentUserSid()
{
    // The effective uid, so a process that switched users gets the SID of the user it acts as.
    return GetUserSid(geteuid());
}

bool GetCurrentUserName(std::wstring& name)
{
    std::string account;
    if (!FindAccountName(geteuid(), account))
        return false;
    name = FromUtf8(account);
    return true;
}

bool LookupAccountSid(std::wstring_view sid, std::wstring& name, std::wstring& domain)
{
    uid_t uid = 0;
    std::string account;
    // Either step sets the last error. Both outputs are written only after the last call that can
    // fail, so a failure leaves them as they were.
    if (!GetSidUser(sid, uid) || !FindAccountName(uid, account))
        return false;
    if (uid == 0) {
        domain = L"NT AUTHORITY";
    } else {
        wchar_t computerName[MAX_COMPUTERNAME_LENGTH + 1];
        // Room for 15 characters and the terminator, the longest name GetComputerNameW gives; on
        // return size is the length without the terminator, as assign needs.
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        if (!GetComputerNameW(computerName, &size))
            return false;
        domain.assign(computerName, size);
    }
    name = FromUtf8(account);
    return true;
}

bool LookupAccountName(std::wstring_view name, std::wstring& sid)
{
    uid_t uid = 0;
    // The whole name is looked up as it stands; a domain prefix is not split off.
    if (!FindAccountUid(ToUtf8(name), uid))
        return false;
    sid = GetUserSid(uid);
    return true;
}
