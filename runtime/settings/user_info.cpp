/*
 * Reads and writes the account's values in three settings sections and derives a lasting
 * identifier for the machine. The account functions pass through to "userinfo", "state" or
 * "cache", mostly as protected values. The identity getters go through KeepOnce, which shares one
 * lock over four cached strings. GetMachineId prefers the stored bytes and otherwise hashes the
 * computer name with the two digests, which it obtains from their own cached getters.
 */
#include "runtime/settings/user_info.h"

#include "platform/identity/identity.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/settings/process_section.h"
#include "runtime/settings/typed_settings.h"
#include "runtime/text/hex.h"
#include "runtime/text/sha1_hex.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// "userinfo" protects its values for the writing account.
ProcessSection userInfoSection(L"userinfo", false);
// A separate object from the "state" section in state_keys.cpp, though both use the same section
// name.
ProcessSection accountStateSection(L"state");
ProcessSection cacheSection(L"cache");

SettingsSection& UserInfo()
{
    return userInfoSection.Get();
}

SettingsSection& AccountState()
{
    return accountStateSection.Get();
}

SettingsSection& Cache()
{
    return cacheSection.Get();
}

// The values kept for the process once computed. Two threads may both
// compute a missing value; they get the same result and the first stored wins.
std::mutex identityLock;
// An empty string means not computed yet, so an empty result is not kept. All four strings are
// read and written under identityLock.
wxString computerName;
wxString domainSidHash;
wxString adapterHash;
wxString machineId;

// value, computing it outside the lock when it is still empty.
template <typename Compute>
wxString KeepOnce(wxString& value, Compute compute)
{
    {
        std::lock_guard guard(identityLock);
        if (!value.empty())
            return value;
    }
    // Must run unlocked: LookUpMachineId calls the other cached getters, which take identityLock
    // themselves, and std::mutex is not recursive, so holding it here would deadlock.
    const wxString computed = compute();
    std::lock_guard guard(identityLock);
    if (value.empty())
        value = computed;
    // The copy is made before guard is released, so ClearCachedMachineIdentity cannot empty the
    // string halfway through.
    return value;
}

ByteBuffer BytesOf(const void* data, size_t size)
{
    ByteBuffer bytes;
    if (size > 0)
        bytes.AppendData(data, size);
    return bytes;
}

wxString ComputeDomainSidHash()
{
    SidBytes sid;
    // A failed conversion hashes no input, which still gives 40 digits, so KeepOnce keeps that
    // result as well.
    if (!ConvertStringSidToSid(GetAccountDomainSid(), sid))
        sid.clear();
    return ComputeSha1Hex(BytesOf(sid.data(), sid.size()));
}

wxString ComputeAdapterHash()
{
    ByteBuffer addresses;
    DWORD size = 0;
    // The first call passes no buffer and only asks for the size. If either call fails, the
    // address list stays empty and the digest is that of no input.
    if (GetAdaptersInfo(nullptr, &size) == ERROR_BUFFER_OVERFLOW && size != 0) {
        // Rounds up to whole structures, so a need of one and a half gives two elements. A vector
        // of the structure type also gives the buffer the right alignment.
        std::vector<IP_ADAPTER_INFO> adapters((size + sizeof(IP_ADAPTER_INFO) - 1) / sizeof(IP_ADAPTER_INFO));
        size = static_cast<DWORD>(adapters.size() * sizeof(IP_ADAPTER_INFO));
        if (GetAdaptersInfo(adapters.data(), &size) == ERROR_SUCCESS) {
            for (const IP_ADAPTER_INFO* adapter = adapters.data(); adapter; adapter = adapter->Next)
                addresses.AppendData(adapter->Address, adapter->AddressLength);
        }
    }
    return ComputeSha1Hex(addresses);
}

// The computer name's bytes and the two digests; stored as "MachineId".
wxString ComputeAndStoreMachineId(wxRegKey& machineRoot)
{
    // utf8_str() may point into the string itself, which must outlive it.
    const wxString name = GetCachedComputerName();
    const wxScopedCharBuffer nameBytes = name.utf8_str();
    ByteBuffer input = BytesOf(nameBytes.data(), nameBytes.length());
    std::uint8_t digest[20];
    // The order is part of the identifier: name, domain digest, adapter digest. Each digest goes
    // in as 20 raw bytes rather than 40 hex digits, and one that does not decode is left out.
    for (const wxString& hash : {GetAccountDomainSidHash(), GetAdapterAddressHash()}) {
        if (DecodeHexDigest(hash.wc_str(), digest))
            input.AppendData(digest, sizeof digest);
    }
    const wxString id = ComputeSha1Hex(input);
    // Stored as raw bytes, which LookUpMachineId turns back into the same hex text in later runs.
    if (DecodeHexDigest(id.wc_str(), digest))
        SetRegistryBinary(machineRoot, L"MachineId", BytesOf(digest, sizeof digest));
    return id;
}

wxString LookUpMachineId()
{
    // A key object of its own: "MachineId" sits in the machine root, not in a section.
    wxRegKey machineRoot(GetSettingsRegistryPath());
    ByteBuffer stored;
    // A stored value of any length above zero wins, so the result need not have 40 digits.
    if (AccountState().QueryBinary(machineRoot, L"MachineId", stored) && stored.GetDataLen() > 0)
        return EncodeHex(stored.GetDataLen(), stored.GetData());
    return ComputeAndStoreMachineId(machineRoot);
}

} // namespace

void InitUserInfoSettings()
{
    UserInfo();
    AccountState();
}

void InitCacheSettings()
{
    Cache();
}

SettingsSection& GetUserInfoSection()
{
    return UserInfo();
}

SettingsSection& GetCacheSection()
{
    return Cache();
}

// Case is folded on reading; SetUsername passes the name on as given.
wxString GetUsername()
{
    return AccountState().GetProtectedString(L"username", wxString()).Lower();
}

bool HasUsername()
{
    // As GetProtectedString tells a stored value.
    SettingsSection& state = AccountState();
    ByteBuffer stored;
    // A value of two bytes or fewer counts as not stored. HasProxyPassword applies the same limit.
    return state.QueryBinary(state.GetMachineKey(), L"username", stored) && stored.GetDataLen() > 2;
}

bool SetUsername(const wxString& username)
{
    return AccountState().SetProtectedString(L"username", username);
}

// With partner id 7, "user" becomes "7 user".
wxString QualifyUsername(const wxString& username)
{
    const int partnerId = GetPartnerId();
    if (partnerId == -1)
        return username;
    return wxString::Format(L"%d %s", partnerId, username);
}

wxString GetQualifiedUsername()
{
    return QualifyUsername(GetUsername());
}

ByteBuffer GetPassword()
{
    return UserInfo().GetProtectedBinary(L"password", ByteBuffer());
}

bool SetPassword(const wxString& password)
{
    return UserInfo().SetProtectedString(L"password", password);
}

bool SetPasswordBytes(const ByteBuffer& password)
{
    return UserInfo().SetProtectedBinary(password, L"password");
}

int GetEncryptionType()
{
    const wxString text = UserInfo().GetProtectedString(L"encryption_type", wxString());
    if (text.empty())
        return 2;
    // Text that is not a number gives 0, not the 2 of an absent value. The clamp keeps the cast in
    // range: "5000000000" gives 2147483647.
    return static_cast<int>(std::clamp<std::int64_t>(ParseInt64Text(text).value_or(0), INT_MIN, INT_MAX));
}

bool SetEncryptionType(int type)
{
    return UserInfo().SetProtectedString(L"encryption_type", wxString::Format(L"%ld", long(type)));
}

int GetPartnerId()
{
    SettingsSection& state = AccountState();
    int partnerId = 0;
    if (state.QueryInt(state.GetMachineKey(), L"partnerid", partnerId))
        return partnerId;
    const void* data = nullptr;
    DWORD size = 0;
    // Reached only when no id is stored. A resource of any size but 4 is ignored, since exactly
    // four bytes are read below.
    if (GetBrandingLibrary() && LoadBrandingResource(53, 6000, &data, &size) && size == 4) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Little-endian: bytes 2A 01 00 00 give 298, and four FF bytes give -1, the same as no
        // partner. Widening before the shift keeps the top byte out of the sign bit of int.
        return static_cast<int>(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
    }
    return -1;
}

bool SetPartnerId(int partnerId)
{
    SettingsSection& state = AccountState();
    return state.SetInt(state.GetMachineKey(), L"partnerid", partnerId);
}

wxString GetPartnerName()
{
    return AccountState().GetProtectedString(L"partnername", wxString());
}

wxString GetAdminName()
{
    return AccountState().GetProtectedString(L"adminname", wxString());
}

wxString GetAdminEmail()
{
    return AccountState().GetProtectedString(L"adminemail", wxString());
}

bool SetPartnerName(const wxString& name)
{
    return AccountState().SetProtectedString(L"partnername", name);
}

bool SetAdminName(const wxString& name)
{
    return AccountState().SetProtectedString(L"adminname", name);
}

bool SetAdminEmail(const wxString& address)
{
    return AccountState().SetProtectedString(L"adminemail", address);
}

wxString GetUserDisplayName()
{
    // The fallback is evaluated on every call, so the computer name is looked up even when a
    // display name is stored.
    return AccountState().GetProtectedString(L"userdisplayname", GetCachedComputerName());
}

bool SetUserDisplayName(const wxString& name)
{
    return AccountState().SetProtectedString(L"userdisplayname", name);
}

wxString GetProxyPassword()
{
    return UserInfo().GetProtectedString(L"proxypass", wxString());
}

bool HasProxyPassword()
{
    // As GetProtectedString tells a stored value, without unprotecting it.
    SettingsSection& section = UserInfo();
    ByteBuffer stored;
    return section.QueryBinary(section.GetMachineKey(), L"proxypass", stored) && stored.GetDataLen() > 2;
}

bool SetProxyPassword(const wxString& password)
{
    return UserInfo().SetProtectedString(L"proxypass", password);
}

bool SetQuota(std::int64_t quota)
{
    return Cache().SetInt64(L"quota", quota);
}

bool SetQuotaUsed(std::int64_t quotaUsed)
{
    return Cache().SetInt64(L"quotaused", quotaUsed);
}

std::int64_t GetBandwidth()
{
    // A stored 0 is returned as 0, not as the default; BuildQuibFactorThrottle then takes the
    // speed cap instead.
    return GetInt64Setting(Cache(), L"bandwidth", 1048576);
}

bool SetBandwidth(std::int64_t bitsPerSecond)
{
    return Cache().SetInt64(L"bandwidth", bitsPerSecond);
}

wxString GetCachedComputerName()
{
    return KeepOnce(computerName, [] {
        wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        if (!GetComputerNameW(name, &size)) {
            LogSysError("Failed to read computer name");
            return wxString();
        }
        // On input size counts the terminator; on success it holds the length without it.
        return wxString(name, size);
    });
}

wxString GetAccountDomainSidHash()
{
    return KeepOnce(domainSidHash, ComputeDomainSidHash);
}

wxString GetAdapterAddressHash()
{
    return KeepOnce(adapterHash, ComputeAdapterHash);
}

wxString GetMachineId()
{
    return KeepOnce(machineId, LookUpMachineId);
}

// Leaves the stored "MachineId" alone, so the next GetMachineId gives the same identifier unless
// that value is removed or changed too.
void ClearCachedMachineIdentity()
{
    std::lock_guard guard(identityLock);
    computerName.clear();
    domainSidHash.clear();
    adapterHash.clear();
    machineId.clear();
}
